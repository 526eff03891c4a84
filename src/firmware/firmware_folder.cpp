#include "firmware/firmware_folder.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/logging.hpp"
#include "core/utf8_text.hpp"
#include "firmware/version_text.hpp"

namespace velmora::firmware {
namespace fs = std::filesystem;
namespace {

const Logger log("Velmora");

constexpr std::string_view ver_suffix = ".ver";
constexpr std::string_view package_suffix = ".ruzeupdate";

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::ifstream open_binary(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open file");
  return in;
}

FirmwareEntry read_version_file(const fs::path& file, std::string name) {
  std::ifstream in = open_binary(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("read failed");
  if (std::size_t at = utf8::first_invalid(text); at != std::string::npos)
    throw std::runtime_error(cat("not UTF-8 text (invalid byte at offset ", at, ")"));
  FirmwareEntry entry{std::move(name), {}, {}, file.parent_path(), ReleaseForm::version_file};
  fill_from_version_text(entry, text);
  return entry;
}

FirmwareEntry read_package(const fs::path& file, std::string name) {
  std::ifstream in = open_binary(file);
  std::string header = read_package_header(in);
  FirmwareEntry entry{std::move(name), {}, {}, file.parent_path(), ReleaseForm::package};
  fill_from_version_text(entry, utf8::replace_invalid(header));
  return entry;
}

void scan_file(FirmwareMap& map, const fs::path& file) {
  std::string file_name = file.filename().string();
  try {
    if (ends_with(file_name, ver_suffix)) {
      map.put(read_version_file(file, file_name.substr(0, file_name.size() - ver_suffix.size())));
    } else if (ends_with(file_name, package_suffix)) {
      std::string name = file_name.substr(0, file_name.size() - package_suffix.size());
      // "._" packages are the resource-fork shadows that macOS leaves on
      // shared drives, not releases.
      if (name.rfind("._", 0) == 0) return;
      map.put(read_package(file, std::move(name)));
    }
  } catch (const std::exception& e) {
    // One bad file must not hide the releases after it.
    log.error(cat("Skipping firmware file ", file.string(), ": ", e.what()));
  }
}

void scan_folder(FirmwareMap& map, const fs::path& folder) {
  std::vector<fs::path> files, subfolders;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) {
    log.error(cat("Error parsing firmware folder: ", folder.string(), ": ", ec.message()));
    return;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // Linked folders are not followed (no loops); linked files are read.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) subfolders.push_back(it->path());
    else if (!it->is_directory(type_ec)) files.push_back(it->path());
  }
  if (ec) log.error(cat("Error parsing firmware folder: ", folder.string(), ": ", ec.message()));
  for (const auto& file : files) scan_file(map, file);
  for (const auto& sub : subfolders) scan_folder(map, sub);
}

}  // namespace

FirmwareMap parse_firmware_folder(const fs::path& folder) {
  FirmwareMap map;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    log.warning(cat("Firmware folder not found: ", folder.string()));
    return map;
  }
  scan_folder(map, folder);
  return map;
}

}  // namespace velmora::firmware
