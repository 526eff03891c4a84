// Velmora.json as found on disk: whatever the file holds, loading gives the
// stored settings or the defaults, never a crash. Loading makes the folders a
// file names, so folder creation is confined to this run's sandbox: any other
// path fails as if it could not be created (which that path handles too).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/config_file.hpp"
#include "core/fernet.hpp"
#include "core/installation.hpp"
#include "core/logging.hpp"

namespace {
std::string sandbox;
}

// Takes the place of the C library's mkdir for the whole program.
extern "C" int mkdir(const char* path, mode_t mode) {
  if (sandbox.empty() || std::strncmp(path, sandbox.c_str(), sandbox.size()) != 0 ||
      std::strstr(path, "..") != nullptr) {
    errno = EACCES;
    return -1;
  }
  return static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  sandbox = pattern + "/";
  velmora::set_log_threshold(1000);
  // "Unable to create folder ..." lines go to standard output.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  static const Installation inst = [] {
    Installation i;
    i.cipher = std::make_shared<const Fernet>("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    i.default_device_password = "password";
    i.program_folder = sandbox + "Velmora";
    return i;
  }();
  static const std::string file = sandbox + "Velmora.json";
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) std::abort();
  if (size && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  ConfigFile config(file);
  Preferences p = config.load(inst);
  if (!p.cipher) std::abort();
  return 0;
}
