#include "gui/get_scale_settings.hpp"

#include <filesystem>

#include "gui/main_window.hpp"
#include "web/localplay_scales.hpp"
#include "core/utf8_path.hpp"

namespace velmora::gui {

GetScaleSettings::GetScaleSettings(Velmora_Frame& frame) : LocalPlay(&frame), frame_(frame) {
  frame_.abort = true;
  file_name_lbl->SetLabel(
      wxString::FromUTF8(path_from_utf8(frame_.host_play_image_path).filename().string()));
  for (const auto& s : localplay_scales()) scale_cmb->Append(wxString::FromUTF8(std::string(s.scale)));
  scale_cmb->SetStringSelection(default_localplay_scale);
  Fit();
  CentreOnParent();
}

void GetScaleSettings::on_submit(wxCommandEvent&) {
  frame_.keepaspect = keep_aspect_chk->GetValue();
  frame_.scaleselect = scale_cmb->GetValue().utf8_string();
  frame_.abort = false;
  end_dialog(*this, wxID_OK);
}

void GetScaleSettings::on_cancel(wxCommandEvent&) { end_dialog(*this, wxID_CANCEL); }

}  // namespace velmora::gui
