#pragma once
// Character references in text a unit's page carries: names the unit sends
// back escaped ("&amp;", "&#39;") are read as the names they stand for.
#include <string>
#include <string_view>

namespace velmora {

// The text with &amp; &quot; &apos; &#39; &lt; &gt; and the numeric forms
// &#N; and &#xH; (a code point up to U+10FFFF, no surrogate, not 0) replaced
// by the characters they name, in UTF-8. Anything else after "&" stays as
// written. One pass; the result is never longer than the text.
std::string decode_html_entities(std::string_view text);

}  // namespace velmora
