#pragma once
// One CSV cell of a file a spreadsheet opens, whatever its locale: quoted
// (quotes doubled) when it holds a comma or a semicolon (the list separators
// of the common locales), a tab, a quote, a line break, or a blank at either
// end; and a text that a spreadsheet would run as a formula (starting with
// = + - @, a tab or a carriage return) gets a leading apostrophe first.
// Texts come from units and files: no cell may become a formula or split
// into two.
#include <string>
#include <string_view>

namespace velmora {

std::string csv_cell(std::string_view text);

}  // namespace velmora
