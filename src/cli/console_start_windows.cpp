#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "cli/console_start.hpp"
#include "core/wide_text.hpp"

namespace velmora::cli {
namespace {

struct FreeArgv {
  void operator()(wchar_t** p) const { LocalFree(p); }
};

bool is_console(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

}  // namespace

std::vector<std::string> start_console(int argc, char** argv) {
  // Output into a pipe or a file stays bytes as written; only a console
  // needs telling that they are UTF-8.
  if (is_console(STD_OUTPUT_HANDLE) || is_console(STD_ERROR_HANDLE)) SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  std::unique_ptr<wchar_t*, FreeArgv> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return {argv + 1, argv + argc};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8_from_wide(wide.get()[i]));
  return args;
}

}  // namespace velmora::cli
