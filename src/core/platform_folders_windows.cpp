#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/platform_folders.hpp"

namespace velmora {
namespace fs = std::filesystem;

fs::path documents_folder() {
  if (const wchar_t* home = _wgetenv(L"VELMORA_HOME"); home && *home) return fs::path(home) / L"Documents";
  PWSTR path = nullptr;
  fs::path out;
  // KF_FLAG_CREATE: a profile without a Documents folder yet gets one.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_CREATE, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  if (out.empty()) out = fs::current_path() / L"Documents";
  return out;
}

fs::path executable_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The wide environment: a file name outside the system's code page stays whole.
fs::path configuration_file_override() {
  const wchar_t* file = _wgetenv(L"VELMORA_CONFIG");
  return file && *file ? fs::path(file) : fs::path();
}

void set_configuration_file_override(const fs::path& file) { _wputenv_s(L"VELMORA_CONFIG", file.c_str()); }

}  // namespace velmora
