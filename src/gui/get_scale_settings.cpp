/*
 * Drives the scale dialog: the constructor reads the image header, fills the scales and picks the
 * default, and each later change of scale renews the warning and refits the window. The answer
 * leaves through choice_, which only Submit sets, so ask_scale() needs no look at the modal
 * result.
 */
#include "gui/get_scale_settings.hpp"

#include <filesystem>

#include "web/localplay_scales.hpp"
#include "core/control_escape.hpp"
#include "core/utf8_path.hpp"

namespace velmora::gui {

GetScaleSettings::GetScaleSettings(wxWindow* parent, const std::string& image_path) : LocalPlay(parent) {
  std::filesystem::path path = path_from_utf8(image_path);
  file_name_lbl->SetLabel(wxString::FromUTF8(escape_controls(path.filename().string())));
  image_ = read_image_header(path);
  image_size_lbl->SetLabel(wxString::FromUTF8(
      image_ ? "Image: " + std::to_string(image_->width) + " x " + std::to_string(image_->height) + " pixels"
             : not_an_image_text(path.filename().string())));
  for (const auto& s : localplay_scales()) scale_cmb->Append(wxString::FromUTF8(std::string(s.scale)));
  scale_cmb->SetStringSelection(default_localplay_scale);
  // Comes after the default is set, as the warning is worked out from the box's text.
  show_scale_warning();
  Fit();
  CentreOnParent();
}

void GetScaleSettings::on_submit(wxCommandEvent&) {
  choice_ = ScaleChoice{scale_cmb->GetValue().utf8_string(), keep_aspect_chk->GetValue()};
  end_dialog(*this, wxID_OK);
}

void GetScaleSettings::on_scale(wxCommandEvent&) {
  show_scale_warning();
  // The warning label comes and goes, so the dialog's size has to follow.
  Layout();
  Fit();
}

void GetScaleSettings::show_scale_warning() {
  std::optional<std::string> warning;
  // Without a readable header there is no size to compare, so no warning shows.
  if (image_) warning = enlargement_warning(image_->width, image_->height, scale_cmb->GetValue().utf8_string());
  scale_warning_lbl->SetLabel(wxString::FromUTF8(warning.value_or("")));
  scale_warning_lbl->Show(warning.has_value());
}

void GetScaleSettings::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

std::optional<ScaleChoice> ask_scale(wxWindow* parent, UserPrompts& prompts, const std::string& image_path) {
  GetScaleSettings dialog(parent, image_path);
  prompts.run_modal(dialog);
  return dialog.choice();
}

}  // namespace velmora::gui
