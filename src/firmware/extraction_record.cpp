#include "firmware/extraction_record.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "core/file_system.hpp"
#include "core/utf8_path.hpp"
#include "firmware/library_file.hpp"

namespace velmora::firmware {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t record_limit = 4096;

}  // namespace

fs::path extraction_record_path(const fs::path& tmp_directory, const std::string& name) {
  return tmp_directory / path_from_utf8(name + ".bin.json");
}

std::optional<ExtractionRecord> read_extraction_record(const fs::path& file, std::string& why) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) {
    why = "no record";
    return std::nullopt;
  }
  std::uint64_t size = 0;
  LibraryStream in(open_regular_file(file, size, why, LinkRule::refuse));
  if (!in) return std::nullopt;
  // One byte more than allowed tells a record that grew since its size was taken.
  std::string text(record_limit + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), in.get()));
  if (std::ferror(in.get()) || text.size() > record_limit) {
    why = "not a record";
    return std::nullopt;
  }
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    ExtractionRecord r;
    r.package = j.at("package").get<std::string>();
    r.package_size = j.at("package_size").get<std::uint64_t>();
    r.package_modified_ns = j.at("package_modified_ns").get<long long>();
    r.image = j.at("image").get<std::string>();
    r.image_size = j.at("image_size").get<std::uint64_t>();
    r.image_sha256 = j.at("image_sha256").get<std::string>();
    return r;
  } catch (const nlohmann::json::exception&) {
    why = "not a record";
    return std::nullopt;
  }
}

void write_extraction_record(const fs::path& file, const ExtractionRecord& record) {
  const nlohmann::ordered_json j = {
      {"package", record.package},       {"package_size", record.package_size},
      {"package_modified_ns", record.package_modified_ns},
      {"image", record.image},           {"image_size", record.image_size},
      {"image_sha256", record.image_sha256},
  };
  const std::string text = j.dump() + "\n";
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x%08x.part", random(), random());
    fs::path part = file.parent_path() / path_from_utf8("." + file.filename().string() + suffix);
    int error = 0;
    LibraryStream out(create_new_file(part, error));
    if (!out) {
      if (is_already_exists(error)) continue;
      throw std::runtime_error("cannot write " + file.string() + ": " + os_error_message(error));
    }
    bool written = std::fwrite(text.data(), 1, text.size(), out.get()) == text.size();
    written = std::fclose(out.release()) == 0 && written;
    std::error_code ec;
    if (written) fs::rename(part, file, ec);
    if (!written || ec) {
      fs::remove(part, ec);
      throw std::runtime_error("cannot write " + file.string());
    }
    return;
  }
  throw std::runtime_error("cannot create a temporary file in " + file.parent_path().string());
}

}  // namespace velmora::firmware
