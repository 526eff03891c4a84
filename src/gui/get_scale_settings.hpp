#pragma once
// The scale dialog's logic: it opens with the seven scales offered
// ("1280x720" chosen); "Submit" makes the scale and Keep Aspect its choice;
// Cancel or closing leaves none, so nothing is queued. It shows the image's
// own size (read from its header) and warns while the chosen scale would
// enlarge it.
#include <optional>
#include <string>

#include "core/image_header.hpp"
#include "gui/local_play_layout.hpp"
#include "gui/user_prompts.hpp"

namespace velmora::gui {

struct ScaleChoice {
  std::string scale;
  bool keep_aspect = false;
};

class GetScaleSettings : public LocalPlay {
 public:
  GetScaleSettings(wxWindow* parent, const std::string& image_path);

  // What Submit chose; nothing after Cancel or a closed dialog.
  const std::optional<ScaleChoice>& choice() const { return choice_; }

  void on_cancel(wxCommandEvent& event) override;
  void on_submit(wxCommandEvent& event) override;
  void on_scale(wxCommandEvent& event) override;

 private:
  void show_scale_warning();

  std::optional<ImageHeader> image_;
  std::optional<ScaleChoice> choice_;
};

// Runs the dialog for the image; its choice, or nothing.
std::optional<ScaleChoice> ask_scale(wxWindow* parent, UserPrompts& prompts, const std::string& image_path);

}  // namespace velmora::gui
