#pragma once
// The program's image resources in the folder "icon".
#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace velmora::gui {

// "vlm.ico": the window and About icon; empty when the file is missing.
wxIconBundle program_icons();
// "lock.png"; invalid when the file is missing.
wxBitmap lock_bitmap();

}  // namespace velmora::gui
