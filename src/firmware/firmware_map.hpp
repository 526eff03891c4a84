#pragma once
// The firmware library in memory: firmware name -> entry, in the order in
// which the folder scan first met each name. Scanned once, then only read
// (one map is shared by every check job of a "Firmware" view).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/version_fields.hpp"

namespace velmora::firmware {

enum class ReleaseForm { version_file, package };

struct FirmwareEntry {
  std::string name;  // file name without ".ver" / ".ruzeupdate"
  // Every key of the version text but "INCLUDE"; a later line with the same
  // key replaces the earlier value.
  VersionFields values;
  // The "INCLUDE" values in file order: serial-number fragments of the
  // units the release fits.
  std::vector<std::string> include;
  std::filesystem::path path;  // the folder that holds the file
  ReleaseForm form = ReleaseForm::version_file;

  // The release's "SWVER", or nothing when the text has none.
  std::optional<std::string_view> swver() const { return values.find("SWVER"); }
};

class FirmwareMap {
 public:
  // Adds the entry, or replaces the entry of the same name in its place.
  void put(FirmwareEntry entry) {
    for (auto& e : entries_)
      if (e.name == entry.name) {
        e = std::move(entry);
        return;
      }
    entries_.push_back(std::move(entry));
  }
  const FirmwareEntry* find(std::string_view name) const {
    for (const auto& e : entries_)
      if (e.name == name) return &e;
    return nullptr;
  }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The scanned folder, links resolved: what a release's files must lie
  // in. Empty for a map not made by a scan; each entry's own folder then.
  const std::filesystem::path& library() const { return library_; }
  void set_library(std::filesystem::path folder) { library_ = std::move(folder); }

 private:
  std::vector<FirmwareEntry> entries_;
  std::filesystem::path library_;
};

}  // namespace velmora::firmware
