#include <windows.h>
#include <shellapi.h>

#include <string>

#include "cli/system_browser.hpp"

namespace velmora::cli {

bool SystemBrowser::open(const std::string& url) {
  int chars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, url.data(), static_cast<int>(url.size()), nullptr, 0);
  if (chars <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, url.data(), static_cast<int>(url.size()), wide.data(), chars);
  // Only web and file addresses: the shell would run anything else it is given.
  if (wide.rfind(L"http://", 0) != 0 && wide.rfind(L"https://", 0) != 0 && wide.rfind(L"file:///", 0) != 0)
    return false;
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;  // ShellExecute's own success rule
}

}  // namespace velmora::cli
