#pragma once
// Puts a text on the system clipboard (nothing when the clipboard cannot be
// opened).
#include <string>

namespace velmora::gui {

void copy_to_clipboard(const std::string& text);

}  // namespace velmora::gui
