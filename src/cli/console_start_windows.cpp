#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "cli/console_start.hpp"

namespace velmora::cli {
namespace {

struct FreeArgv {
  void operator()(wchar_t** p) const { LocalFree(p); }
};

std::string utf8_of(const wchar_t* wide) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string text(static_cast<std::size_t>(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace

std::vector<std::string> start_console(int argc, char** argv) {
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  std::unique_ptr<wchar_t*, FreeArgv> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return {argv + 1, argv + argc};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(utf8_of(wide.get()[i]));
  return args;
}

}  // namespace velmora::cli
