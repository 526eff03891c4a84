#include "firmware/firmware_image.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/file_system.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "firmware/version_text.hpp"

namespace velmora::firmware {
namespace fs = std::filesystem;
namespace {

const Logger log("Velmora");
constexpr std::size_t copy_block = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A new file beside `target` that no one else can have opened: created
// exclusively under a random name ending in ".bin" (so the temporary-folder
// clean-up at close removes leftovers too).
File create_temporary(const fs::path& target, fs::path& created) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x%08x.part.bin", random(), random());
    fs::path candidate = target.parent_path() / path_from_utf8("." + target.stem().string() + suffix);
    int error = 0;
    if (File f{create_new_file(candidate, error)}) {
      created = candidate;
      return f;
    }
    if (!is_already_exists(error)) break;
  }
  throw std::runtime_error("cannot create a temporary file in " + target.parent_path().string());
}

void write_all(std::FILE* f, const char* data, std::size_t size) {
  if (size && std::fwrite(data, 1, size, f) != size) throw std::runtime_error("write failed");
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryGuard {
  fs::path path;
  ~TemporaryGuard() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

bool single_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && path_from_utf8(name).filename().string() == name;
}

}  // namespace

std::optional<fs::path> extract_bin_from_ruzeupdate(const fs::path& package, const std::string& name,
                                                    const fs::path& tmp_directory) {
  try {
    if (!single_component(name)) throw std::runtime_error("not a firmware name: '" + name + "'");
    fs::path target = tmp_directory / path_from_utf8(name + ".bin");
    std::error_code ec;
    if (fs::exists(target, ec)) {
      if (fs::last_write_time(target) > fs::last_write_time(package)) {
        log.info("Using existing extracted .bin file: " + target.string());
        return target;
      }
      log.info("Existing .bin file is older than .ruzeupdate file, extracting again");
    }

    std::ifstream in(package, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open file");
    std::vector<char> block(copy_block);
    std::string window;
    std::size_t image_start = std::string::npos;
    while (image_start == std::string::npos) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      std::size_t got = static_cast<std::size_t>(in.gcount());
      if (in.bad()) throw std::runtime_error("read failed");
      if (got == 0) break;
      std::size_t searched_from = window.size() >= package_marker.size() ? window.size() - package_marker.size() + 1 : 0;
      window.append(block.data(), got);
      std::size_t at = window.find(package_marker, searched_from);
      if (at != std::string::npos) image_start = at + package_marker.size();
      else window.erase(0, window.size() - std::min(window.size(), package_marker.size() - 1));
    }
    if (image_start == std::string::npos) {
      log.error("Could not find VER_END marker in " + package.string());
      return std::nullopt;
    }

    fs::create_directories(tmp_directory);
    TemporaryGuard guard;
    File out = create_temporary(target, guard.path);
    write_all(out.get(), window.data() + image_start, window.size() - image_start);
    while (in) {
      in.read(block.data(), static_cast<std::streamsize>(block.size()));
      if (in.bad()) throw std::runtime_error("read failed");
      write_all(out.get(), block.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (std::fflush(out.get()) != 0) throw std::runtime_error("write failed");
    if (std::fclose(out.release()) != 0) throw std::runtime_error("write failed");
    fs::rename(guard.path, target);
    guard.path.clear();
    log.info("Extracted .bin file from " + package.string() + " to " + target.string());
    return target;
  } catch (const std::exception& e) {
    log.error("Error extracting .bin from " + package.string() + ": " + e.what());
    return std::nullopt;
  }
}

std::optional<fs::path> get_firmware_path(const FirmwareMap& map, const std::string& name,
                                          const fs::path& tmp_directory) {
  const FirmwareEntry* entry = map.find(name);
  if (!entry) return std::nullopt;
  std::error_code ec;
  fs::path image = entry->path / path_from_utf8(name + ".bin");
  if (fs::exists(image, ec)) return image;
  fs::path package = entry->path / path_from_utf8(name + ".ruzeupdate");
  if (fs::exists(package, ec)) return extract_bin_from_ruzeupdate(package, name, tmp_directory);
  return std::nullopt;
}

}  // namespace velmora::firmware
