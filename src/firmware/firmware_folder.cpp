#include "firmware/firmware_folder.hpp"

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logging.hpp"
#include "core/utf8_text.hpp"
#include "firmware/library_file.hpp"
#include "firmware/version_text.hpp"

namespace velmora::firmware {
namespace fs = std::filesystem;
namespace {

const Logger folder_log("Velmora");

constexpr std::string_view ver_suffix = ".ver";
constexpr std::string_view package_suffix = ".ruzeupdate";

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

LibraryStream open_file(const fs::path& root, const fs::path& file, std::uint64_t& size) {
  std::string why;
  LibraryStream stream = open_library_file(root, file, size, why);
  if (!stream) throw std::runtime_error(why);
  return stream;
}

FirmwareEntry read_version_file(const fs::path& root, const fs::path& file, std::string name) {
  std::uint64_t size = 0;
  LibraryStream in = open_file(root, file, size);
  if (size > version_text_limit) throw std::runtime_error("a version file larger than 64 KiB");
  // One byte more than allowed tells a file that grew since its size was taken.
  std::string text(version_text_limit + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), in.get()));
  if (std::ferror(in.get())) throw std::runtime_error("read failed");
  if (text.size() > version_text_limit) throw std::runtime_error("a version file larger than 64 KiB");
  if (std::size_t at = utf8::first_invalid(text); at != std::string::npos)
    throw std::runtime_error(cat("not UTF-8 text (invalid byte at offset ", at, ")"));
  FirmwareEntry entry{std::move(name), {}, {}, file.parent_path(), ReleaseForm::version_file};
  fill_from_version_text(entry, text);
  return entry;
}

FirmwareEntry read_package(const fs::path& root, const fs::path& file, std::string name) {
  std::uint64_t size = 0;
  LibraryStream stream = open_file(root, file, size);
  // Only its header is read here, but a release too large to serve is no release.
  if (size > firmware_size_limit) throw std::runtime_error(firmware_too_large);
  StreamInput buffer(stream.get());
  std::istream in(&buffer);
  std::optional<PackageHeader> header = read_package_header(in);
  if (buffer.failed()) throw std::runtime_error("read failed");
  if (!header) throw std::runtime_error("no VER_END line within its first 64 KiB");
  FirmwareEntry entry{std::move(name), {}, {}, file.parent_path(), ReleaseForm::package};
  fill_from_version_text(entry, utf8::replace_invalid(header->text));
  return entry;
}

void scan_file(FirmwareMap& map, const fs::path& root, const fs::path& file) {
  std::string file_name = file.filename().string();
  try {
    if (ends_with(file_name, ver_suffix)) {
      map.put(read_version_file(root, file, file_name.substr(0, file_name.size() - ver_suffix.size())));
    } else if (ends_with(file_name, package_suffix)) {
      std::string name = file_name.substr(0, file_name.size() - package_suffix.size());
      // "._" packages are the resource-fork shadows that macOS leaves on
      // shared drives, not releases.
      if (name.rfind("._", 0) == 0) return;
      map.put(read_package(root, file, std::move(name)));
    }
  } catch (const std::exception& e) {
    // One bad file must not hide the releases after it.
    folder_log.error(cat("Skipping firmware file ", file.string(), ": ", e.what()));
  }
}

// The folder's files, then each subfolder's in turn, kept on a list rather
// than the call stack: however deep the tree, the scan's stack stays flat.
void scan_tree(FirmwareMap& map, const fs::path& root, const fs::path& top) {
  std::vector<fs::path> pending{top};
  while (!pending.empty()) {
    fs::path folder = std::move(pending.back());
    pending.pop_back();
    std::vector<fs::path> files, subfolders;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) {
      folder_log.error(cat("Error parsing firmware folder: ", folder.string(), ": ", ec.message()));
      continue;
    }
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      // Linked folders are not followed (no loops); linked files are
      // checked when read.
      if (it->is_symlink(type_ec)) files.push_back(it->path());
      else if (it->is_directory(type_ec)) subfolders.push_back(it->path());
      else files.push_back(it->path());
    }
    if (ec) folder_log.error(cat("Error parsing firmware folder: ", folder.string(), ": ", ec.message()));
    for (const auto& file : files) scan_file(map, root, file);
    // Last pushed is walked first: subfolders in listing order.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
}

}  // namespace

std::optional<std::string> firmware_folder_problem(const fs::path& folder) {
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) return "Firmware folder not found: " + folder.string();
  if (!fs::is_directory(status)) return "Firmware folder is not a folder: " + folder.string();
  fs::directory_iterator it(folder, ec);
  if (ec) return "Cannot read firmware folder " + folder.string() + ": " + ec.message();
  return std::nullopt;
}

FirmwareMap parse_firmware_folder(const fs::path& folder) {
  FirmwareMap map;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    folder_log.warning(cat("Firmware folder not found: ", folder.string()));
    return map;
  }
  fs::path root = library_root(folder);
  map.set_library(root);
  scan_tree(map, root, folder);
  return map;
}

}  // namespace velmora::firmware
