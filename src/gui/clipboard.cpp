/*
 * Copies UTF-8 text to the system clipboard, which takes over the data object.
 */
#include "gui/clipboard.hpp"

#include <wx/clipbrd.h>

namespace velmora::gui {

void copy_to_clipboard(const std::string& text) {
  wxClipboardLocker lock;
  if (!lock) return;
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text)));
}

}  // namespace velmora::gui
