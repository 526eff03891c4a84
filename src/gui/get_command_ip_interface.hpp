#pragma once
// The address question of a firmware upgrade: asks which local address the
// units of one network should fetch their image from, the offered addresses
// in the given order with the first selected; OK gives the chosen one.
#include <optional>
#include <string>
#include <vector>

#include "gui/command_ip_interface_layout.hpp"

namespace velmora::gui {

class GetCommandIPInterface : public CommandIPInterface {
 public:
  GetCommandIPInterface(wxWindow* parent, const std::string& message, const std::vector<std::string>& addresses);
  void on_ok(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;
  // The address selected now; empty when none is.
  std::optional<std::string> selection() const;
};

}  // namespace velmora::gui
