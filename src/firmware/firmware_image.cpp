#include "firmware/firmware_image.hpp"

#include <cstdio>
#include <istream>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/file_system.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "firmware/library_file.hpp"
#include "firmware/version_text.hpp"

namespace velmora::firmware {
namespace fs = std::filesystem;
namespace {

const Logger image_log("Velmora");
constexpr std::size_t copy_block = 1 << 20;

using File = LibraryStream;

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
        image_log.info("Using existing extracted .bin file: " + target.string());
        return target;
      }
      image_log.info("Existing .bin file is older than .ruzeupdate file, extracting again");
    }

    std::uint64_t size = 0;
    std::string error;
    // The caller checked the package against the library; a link put in
    // its place since is not followed.
    LibraryStream in(open_regular_file(package, size, error, LinkRule::refuse));
    if (!in) throw std::runtime_error(error);
    std::optional<PackageHeader> header;
    {
      StreamInput buffer(in.get());
      std::istream stream(&buffer);
      header = read_package_header(stream);
      if (buffer.failed()) throw std::runtime_error("read failed");
    }
    if (!header) {
      image_log.error("Could not find VER_END marker in " + package.string());
      return std::nullopt;
    }
    if (!seek_file(in.get(), header->image_offset)) throw std::runtime_error("read failed");

    fs::create_directories(tmp_directory);
    TemporaryGuard guard;
    File out = create_temporary(target, guard.path);
    std::vector<char> block(copy_block);
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), in.get())) > 0;)
      write_all(out.get(), block.data(), got);
    if (std::ferror(in.get())) throw std::runtime_error("read failed");
    if (std::fflush(out.get()) != 0) throw std::runtime_error("write failed");
    if (std::fclose(out.release()) != 0) throw std::runtime_error("write failed");
    fs::rename(guard.path, target);
    guard.path.clear();
    image_log.info("Extracted .bin file from " + package.string() + " to " + target.string());
    return target;
  } catch (const std::exception& e) {
    image_log.error("Error extracting .bin from " + package.string() + ": " + e.what());
    return std::nullopt;
  }
}

std::optional<fs::path> get_firmware_path(const FirmwareMap& map, const std::string& name,
                                          const fs::path& tmp_directory) {
  const FirmwareEntry* entry = map.find(name);
  if (!entry) return std::nullopt;
  const fs::path root = map.library().empty() ? library_root(entry->path) : map.library();
  // Only a regular file of the library is served or extracted; anything
  // else under the name is refused rather than passed over.
  auto readable = [&](const fs::path& file) -> std::optional<fs::path> {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    std::string why;
    fs::path path = readable_library_file(root, file, why);
    if (path.empty()) {
      image_log.error("Not using firmware file " + file.string() + ": " + why);
      return fs::path();
    }
    return path;
  };
  if (auto image = readable(entry->path / path_from_utf8(name + ".bin")))
    return image->empty() ? std::nullopt : image;
  if (auto package = readable(entry->path / path_from_utf8(name + ".ruzeupdate")))
    return package->empty() ? std::nullopt : extract_bin_from_ruzeupdate(*package, name, tmp_directory);
  return std::nullopt;
}

}  // namespace velmora::firmware
