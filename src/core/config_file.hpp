#pragma once
// Velmora.json: the load at start, whole-file replacement on save, and the
// read-modify-write that lets several processes (the window, any number of
// CLI runs) share the file without one losing another's change.
//
// Every write happens under an advisory lock on the file's folder, goes to a
// temporary file of its own (created exclusively, never through a link),
// is flushed to disk and renamed over the file, so a reader sees either the
// old or the new file, never part of one. A configuration file that is a
// link is written through to its target; the file's mode is kept.
//
// One size rule holds for both directions: a text the load would refuse as
// too large is never written, so a save never replaces a file this program
// can read with one it cannot.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/file_system.hpp"
#include "core/installation.hpp"
#include "core/preferences.hpp"

namespace velmora {

class ConfigFile {
 public:
  // Larger files are refused rather than read into memory, and never written.
  static constexpr std::int64_t max_size = 256LL * 1024 * 1024;

  // `size_limit` replaces max_size for both the load and the save (tests).
  explicit ConfigFile(std::filesystem::path file, std::int64_t size_limit = max_size)
      : file_(std::move(file)), size_limit_(size_limit) {}

  // Whether a file of this many bytes is one the load reads.
  bool size_fits(std::int64_t bytes) const { return bytes >= 0 && bytes <= size_limit_; }

  // The stored settings, or the defaults after the critical line
  // "unable to load json: <error>". A regular file that was there but could
  // not be used is moved aside before the first write replaces it (or at
  // once by keep_bad_file_aside). A FIFO, device or folder at the path is
  // never opened for a blocking read, and saves refuse to replace it.
  Preferences load(const Installation& inst);
  // Why the last load gave defaults although something was at the path;
  // empty after a good load or when there was no file.
  std::string load_error() const;

  // Writes the text to a temporary file beside the target, flushes it to disk
  // and renames it over the target, so a crash never leaves half a file.
  // Returns false (after an error line) when the write failed or the text is
  // larger than the load reads; the old file then stays as it was and
  // last_error() says why.
  bool write(const std::string& text);
  std::string last_error() const;
  // Whether the last write was refused because its text was larger than the
  // load reads: the same state would be refused again, so only a change is
  // worth another try.
  bool refused_for_size() const;

  // The state this process last read from or wrote to the file: the common
  // ancestor when another writer's changes are merged in. The app sets it
  // after the load (the load itself keeps no copy of the unit list).
  void set_base(Preferences base);

  // What a save or a check hands the app when another process replaced the
  // file since this one last read or wrote it: the file's settings and the
  // common ancestor (null when there is none).
  using TakeChanges = std::function<void(const Preferences& on_disk, const Preferences* base)>;

  // The read-modify-write: under the lock, merges another writer's changes
  // through `take` when the file changed, then writes what `snapshot` gives
  // and remembers it as the new base. Returns false when the write failed
  // (last_error() says why).
  bool save(const TakeChanges& take, const std::function<Preferences()>& snapshot);

  // Under the lock: when the file changed on disk since the last read or
  // write, reads it and hands it to `take`; it becomes the new base. Returns
  // whether anything was taken.
  bool check_for_changes(const TakeChanges& take);

  const std::filesystem::path& path() const { return file_; }
  // Where an unreadable file went, once it was moved aside.
  std::filesystem::path moved_aside() const;
  // Moves a file the load could not use aside now (under a name no other
  // copy has) and returns where it went; empty when there was none to move.
  std::filesystem::path keep_bad_file_aside();

 private:
  struct Read {
    std::optional<Preferences> prefs;
    std::string error;  // when prefs is empty
    FileStamp stamp;
    bool regular = false;  // a regular file was at the path
  };
  Read read_file(const Preferences& defaults) const;
  void move_bad_file_aside_locked();
  bool write_locked(const std::string& text);
  bool fail(const std::string& reason);
  // "256 MB": the size limit in the words of the messages.
  std::string size_limit_words() const;

  std::filesystem::path file_;
  std::int64_t size_limit_;
  mutable std::mutex mutex_;  // one read-modify-write at a time in this process
  Preferences defaults_;
  bool have_defaults_ = false;
  bool bad_file_pending_ = false;
  FileStamp bad_stamp_;  // the file found unusable: only that one is moved aside
  std::filesystem::path moved_to_;
  std::string load_error_;
  // Read by the window while a save may wait for the folder's lock: it has
  // a lock of its own.
  mutable std::mutex error_mutex_;
  std::string last_error_;
  bool refused_for_size_ = false;  // under error_mutex_
  FileStamp stamp_;  // the version of the file base_ came from
  std::shared_ptr<const Preferences> base_;
};

// Name of the configuration file for a program name: words joined by "_" + ".json".
std::string storage_file_name(const std::string& program_name);

}  // namespace velmora
