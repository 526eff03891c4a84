/*
 * Loads the program icon and the lock bitmap from the resource folder, registering the ICO and PNG
 * decoders first and returning an empty object when a file is absent.
 */
#include "gui/app_icons.hpp"

#include <filesystem>

#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include "core/folders.hpp"

namespace velmora::gui {
namespace {
void ensure_handlers() {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
}
}  // namespace

wxIconBundle program_icons() {
  ensure_handlers();
  std::filesystem::path file = resource_path("icon/vlm.ico");
  // With an error code exists() does not throw; a failed lookup counts as a missing file.
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  return wxIconBundle(wxString(file.string()), wxBITMAP_TYPE_ICO);
}

wxBitmap lock_bitmap() {
  ensure_handlers();
  std::filesystem::path file = resource_path("icon/lock.png");
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  return wxBitmap(wxString(file.string()), wxBITMAP_TYPE_PNG);
}

}  // namespace velmora::gui
