#pragma once
// The AES67 dialog for one unit: fills itself from the unit and the last
// confirmed address; "Ok" remembers the address and queues aes67_control.
#include <string>
#include <utility>

#include "core/ruze_unit.hpp"
#include "gui/aes67_setup_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

// The address and port fields for a unit: its own address unless empty or
// "0.0.0.0:5004", else the last confirmed one; split at its one colon. A
// text that is not exactly two parts around one colon gives empty fields.
std::pair<std::string, std::string> aes67_fields(const std::string& unit_address, const std::string& last_address);

class AES67Config : public AES67Setup {
 public:
  AES67Config(Velmora_Frame& frame, UnitPtr unit);

  void on_ok(wxCommandEvent& event) override;
  void on_cancel(wxCommandEvent& event) override;
  void on_abort(wxCommandEvent& event) override;

 private:
  Velmora_Frame& frame_;
  UnitPtr unit_;
};

}  // namespace velmora::gui
