/*
 * Finds the image file to serve for a release and, when only a package exists, copies the image
 * out of it into the temporary folder. A lookup goes from the map entry to the ".bin" and then to
 * the package. Extraction first tries to prove an earlier image reusable through its record, and
 * otherwise copies, hashes and records a new one. The package's size and modification time tie the
 * steps together: they are taken before the package is opened, compared with the record, and
 * compared again after the copy. Failures inside the extraction are thrown, then logged and turned
 * into an empty result at its end.
 */
#include "firmware/firmware_image.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/file_system.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "firmware/extraction_record.hpp"
#include "firmware/file_hash.hpp"
#include "firmware/version_text.hpp"

namespace velmora::firmware {
namespace fs = std::filesystem;
namespace {

const Logger image_log("Velmora");
constexpr std::size_t copy_block = 1 << 20;

using File = LibraryStream;

// A new image file for release `name` that no one else can have opened:
// created exclusively under a random name, <name>.<16 hex digits>.bin.
File create_image(const fs::path& tmp_directory, const std::string& name, fs::path& created) {
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    // Two 32-bit draws of eight digits each give the 16 hex digits that image_name_of expects; a
    // change to this format must be made there too.
    std::snprintf(suffix, sizeof suffix, ".%08x%08x.bin", random(), random());
    fs::path candidate = tmp_directory / path_from_utf8(name + suffix);
    int error = 0;
    if (File f{create_new_file(candidate, error)}) {
      created = candidate;
      return f;
    }
    // Only a name clash is worth another draw; any other error would meet the next name as well.
    if (!is_already_exists(error)) throw std::runtime_error(cat(os_error_message(error), ": '", candidate.string(), "'"));
  }
  throw std::runtime_error("cannot create a temporary file in " + tmp_directory.string());
}

// Whether `file` is a name create_image gives release `name`.
bool image_name_of(const std::string& file, const std::string& name) {
  // For a release named "A1" the file name must be 2 + 21 = 23 characters: the name, a dot at
  // offset 0 of the rest, digits at 1 to 16 and ".bin" from 17.
  constexpr std::size_t unique = 1 + 16 + 4;  // ".<16 hex digits>.bin"
  if (file.size() != name.size() + unique || file.compare(0, name.size(), name) != 0) return false;
  std::string_view rest(file.data() + name.size(), unique);
  return rest.front() == '.' && rest.substr(17) == ".bin" &&
         std::all_of(rest.begin() + 1, rest.begin() + 17, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

void write_all(std::FILE* f, const char* data, std::size_t size) {
  if (size && std::fwrite(data, 1, size, f) != size) throw std::runtime_error(cat("write failed: ", std::strerror(errno)));
}

// Removes the file unless the extraction completed.
struct PartialGuard {
  // Empty means there is nothing to remove: before a file is created, and again once the
  // extraction is complete.
  fs::path path;
  ~PartialGuard() {
    if (path.empty()) return;
    // The error code overload keeps a failed removal from throwing out of a destructor that may
    // run during unwinding.
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// The name becomes part of paths in the temporary folder, so "a/b" is refused because its last
// component is only "b". "." and ".." equal their own last component and need their own test.
bool single_component(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && path_from_utf8(name).filename().string() == name;
}

std::string limit_words(std::uint64_t size_limit) {
  return size_limit == firmware_size_limit ? std::string(firmware_too_large)
                                           : cat("larger than ", size_limit, " bytes");
}

// The image an earlier extraction of this very package left, or nothing with
// the log line that says why it is extracted again.
std::optional<fs::path> earlier_extraction(const fs::path& package, const FileStamp& stamp, const std::string& name,
                                           const fs::path& tmp_directory, std::uint64_t size_limit,
                                           std::string& message) {
  // A missing record is the ordinary first extraction and leaves the message empty, so nothing is
  // logged for it. The cheap comparisons come first, and the image is read in full only when they
  // all pass.
  std::string why;
  std::optional<ExtractionRecord> record = read_extraction_record(extraction_record_path(tmp_directory, name), why);
  if (!record) {
    if (why != "no record") message = "Existing .bin file is not this program's extraction (" + why + "), extracting again";
    return std::nullopt;
  }
  auto not_ours = [&](const std::string& reason) {
    message = "Existing .bin file is not this package's extraction (" + reason + "), extracting again";
    return std::nullopt;
  };
  if (record->package != package.string()) return not_ours("its record names another package");
  if (record->package_size != static_cast<std::uint64_t>(stamp.size) ||
      record->package_modified_ns != stamp.modified_ns) {
    message = "Existing .bin file is older than .ruzeupdate file, extracting again";
    return std::nullopt;
  }
  // Checked before the recorded name is joined to the folder, so a record can only lead to a file
  // named as create_image names them.
  if (!image_name_of(record->image, name) || record->image_size > size_limit)
    return not_ours("its record names no image of this release");
  const fs::path image = tmp_directory / path_from_utf8(record->image);
  std::uint64_t size = 0;
  File in(open_regular_file(image, size, why, LinkRule::refuse));
  if (!in) return not_ours(why);
  if (size != record->image_size) return not_ours("its size changed");
  Sha256 hash;
  std::vector<char> block(copy_block);
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), in.get())) > 0;) hash.update(block.data(), got);
  // fread returns 0 both at the end and on an error, so the loop's end alone does not prove that
  // the whole file was hashed.
  if (std::ferror(in.get())) return not_ours("read failed");
  if (hash.hex_digest() != record->image_sha256) return not_ours("its bytes changed");
  return image;
}

}  // namespace

std::optional<fs::path> extract_bin_from_ruzeupdate(const fs::path& package, const std::string& name,
                                                    const fs::path& tmp_directory, std::uint64_t size_limit) {
  try {
    if (!single_component(name)) throw std::runtime_error("not a firmware name: '" + name + "'");
    // The caller checked the package against the library; a link put in
    // its place since is not followed.
    std::uint64_t size = 0;
    std::string error;
    // Taken before the open, so that a change at any point from here to the end of the copy shows
    // in the later comparison.
    const FileState before = file_state(package);
    File in(open_regular_file(package, size, error, LinkRule::refuse));
    if (!in) throw std::runtime_error(error);
    if (size > size_limit) throw std::runtime_error("the package is " + limit_words(size_limit));

    std::string message;
    if (auto image = earlier_extraction(package, before.stamp, name, tmp_directory, size_limit, message)) {
      image_log.info("Using existing extracted .bin file: " + image->string());
      return image;
    }
    if (!message.empty()) image_log.info(message);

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
    // Reading the header need not leave the file position at its end, so the copy starts from an
    // explicit seek.
    if (!seek_file(in.get(), header->image_offset)) throw std::runtime_error("read failed");
    // A package of 1000 bytes whose image begins at 200 gives 800; the min keeps an offset beyond
    // the size from wrapping round to a huge number.
    const std::uint64_t image_size = size - std::min<std::uint64_t>(size, header->image_offset);

    fs::create_directories(tmp_directory);
    // A copy the disk cannot hold is not begun.
    const fs::space_info space = fs::space(tmp_directory);
    if (space.available < image_size)
      throw std::runtime_error(cat("not enough free space in ", tmp_directory.string(), " (", image_size,
                                   " bytes needed, ", space.available, " available)"));

    // Declared before the output file, so on a throw the file is closed first and then removed.
    PartialGuard guard;
    File out = create_image(tmp_directory, name, guard.path);
    Sha256 hash;
    std::vector<char> block(copy_block);
    for (std::uint64_t left = image_size; left > 0;) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
      std::size_t got = std::fread(block.data(), 1, want, in.get());
      // Zero bytes without a read error means the package ended before the size measured at its
      // opening.
      if (got == 0) throw std::runtime_error(std::ferror(in.get()) ? "read failed" : "the package changed while it was read");
      write_all(out.get(), block.data(), got);
      hash.update(block.data(), got);
      left -= got;
    }
    if (std::fflush(out.get()) != 0) throw std::runtime_error(cat("write failed: ", std::strerror(errno)));
    // release() gives up ownership so the file is not closed twice, and closing by hand lets a
    // late write error be seen.
    if (std::fclose(out.release()) != 0) throw std::runtime_error(cat("write failed: ", std::strerror(errno)));
    // What was copied belongs to the package recorded only if it did not change meanwhile.
    const FileState after = file_state(package);
    if (after.stamp.size != before.stamp.size || after.stamp.modified_ns != before.stamp.modified_ns ||
        before.stamp.size != static_cast<std::int64_t>(size))
      throw std::runtime_error("the package changed while it was read");

    ExtractionRecord record{package.string(), size, before.stamp.modified_ns, guard.path.filename().string(),
                            image_size, hash.hex_digest()};
    // Written while the guard still holds the path: if this throws, the image is removed too.
    write_extraction_record(extraction_record_path(tmp_directory, name), record);
    fs::path target = guard.path;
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
  // A map without a library folder confines the release to its entry's own folder.
  const fs::path root = map.library().empty() ? library_root(entry->path) : map.library();
  // Only a regular file of the library is served or extracted; anything
  // else under the name is refused rather than passed over.
  auto readable = [&](const fs::path& file) -> std::optional<fs::path> {
    std::error_code ec;
    // The link itself is examined, so a dangling link counts as present and is refused below.
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    std::string why;
    fs::path path = readable_library_file(root, file, why);
    // On failure file_size returns the largest value, which would pass for too large; testing ec
    // afterwards rules that out.
    if (!path.empty() && fs::file_size(path, ec) > firmware_size_limit && !ec) {
      why = firmware_too_large;
      path.clear();
    }
    if (path.empty()) {
      image_log.error("Not using firmware file " + file.string() + ": " + why);
      // An empty path means present but refused, while nullopt means absent. The calls below go on
      // to the package only for an absent ".bin".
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
