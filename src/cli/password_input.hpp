#pragma once
// A password read from standard input rather than the command line, where
// other users could see it: without echo when standard input is a terminal.
#include <iosfwd>
#include <string>

namespace velmora::cli {

// Reads one line (its end of line removed). On a terminal the prompt goes to
// `prompt_to` and the typed characters are not shown. Throws UsageError when
// the input ends before a line.
std::string read_password(std::istream& in, std::ostream& prompt_to, const std::string& prompt);

}  // namespace velmora::cli
