#pragma once
// The firmware selection: shows a model key and the names that fit it, the
// name found last first, and gives the chosen name on OK.
#include <optional>
#include <string>
#include <vector>

#include "gui/firmware_layout.hpp"

namespace velmora::gui {

class GetFirmwareSelection : public Firmware {
 public:
  GetFirmwareSelection(wxWindow* parent, const std::string& model_key, const std::vector<std::string>& names);
  void on_ok(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;
  // The name selected now; empty when none is.
  std::optional<std::string> selection() const;
};

}  // namespace velmora::gui
