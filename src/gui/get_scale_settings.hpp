#pragma once
// The scale dialog's logic: it opens with the window's `abort` set and the
// seven scales offered ("1280x720" chosen); "Submit" hands the scale and
// Keep Aspect to the window and clears `abort`; Cancel or closing leaves it
// set, so nothing is queued. It shows the image's own size (read from its
// header) and warns while the chosen scale would enlarge it.
#include <optional>

#include "core/image_header.hpp"
#include "gui/local_play_layout.hpp"

namespace velmora::gui {

class Velmora_Frame;

class GetScaleSettings : public LocalPlay {
 public:
  explicit GetScaleSettings(Velmora_Frame& frame);

  void on_cancel(wxCommandEvent& event) override;
  void on_submit(wxCommandEvent& event) override;
  void on_scale(wxCommandEvent& event) override;

 private:
  void show_scale_warning();

  Velmora_Frame& frame_;
  std::optional<ImageHeader> image_;
};

}  // namespace velmora::gui
