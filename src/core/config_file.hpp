#pragma once
// Velmora.json: loading once at start, and whole-file replacement on save.
#include <filesystem>
#include <mutex>
#include <string>

#include "core/installation.hpp"
#include "core/preferences.hpp"

namespace velmora {

class ConfigFile {
 public:
  explicit ConfigFile(std::filesystem::path file) : file_(std::move(file)) {}

  // The stored settings, or the defaults after the critical line
  // "unable to load json: <error>". A file that was there but unreadable is
  // moved aside before the first write replaces it.
  Preferences load(const Installation& inst);

  // Writes the text to a temporary file beside the target, flushes it to disk
  // and renames it over the target, so a crash never leaves half a file.
  // Returns false (after an error line) when the write failed; the old file
  // then stays as it was.
  bool write(const std::string& text);

  const std::filesystem::path& path() const { return file_; }
  // Where an unreadable file went, once it was moved aside.
  std::filesystem::path moved_aside() const;

 private:
  void move_bad_file_aside();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  bool bad_file_pending_ = false;
  std::filesystem::path moved_to_;
};

// Name of the configuration file for a program name: words joined by "_" + ".json".
std::string storage_file_name(const std::string& program_name);

}  // namespace velmora
