#pragma once
// Texts from units and files shown to a person: control characters are
// written out (ESC as \x1b, a line feed as \n), so a unit's name or status
// cannot move the cursor, recolour or retitle a terminal, or break a table
// row. Everything else, UTF-8 included, stays as it is.
#include <string>
#include <string_view>

namespace velmora {

// C0 controls and DEL as \n, \r, \t or \xNN; the C1 controls U+0080 to
// U+009F (which some terminals obey) as \u0080 to \u009f.
std::string escape_controls(std::string_view text);

}  // namespace velmora
