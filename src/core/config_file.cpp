/*
 * Loads the settings file and saves it again without losing what another process wrote meanwhile.
 * The stamp of the last version seen tells whether the file has changed; if so, its settings and
 * the common base go to the caller's merge before a snapshot is written and becomes the new base.
 * An unusable regular file is only marked when found, and is moved aside before the next write or
 * on request. Where both are needed, mutex_ is taken before the folder lock; error_mutex_ is held
 * only briefly, so messages can be read while a save waits.
 */
#include "core/config_file.hpp"

#include <ctime>
#include <sstream>
#include <stdexcept>

#include "core/file_system.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"

namespace velmora {
namespace fs = std::filesystem;
namespace {
const Logger root_log("root");
const Logger store_log("Datastore");

FileStamp stamp_at(const fs::path& file) { return file_state(file).stamp; }
}  // namespace

// Runs of blanks count as one separator: "My  App" gives "My_App.json", and a name without words
// gives ".json".
std::string storage_file_name(const std::string& program_name) {
  std::string out;
  std::istringstream words(program_name);
  for (std::string word; words >> word;) out += (out.empty() ? "" : "_") + word;
  return out + ".json";
}

ConfigFile::Read ConfigFile::read_file(const Preferences& defaults) const {
  Read r;
  FileReader file(file_);
  // Stamp and kind are filled in before the first early return, because callers use them to decide
  // what to do with a file that failed to load.
  r.stamp = file.state().stamp;
  r.regular = file.state().kind == FileKind::regular;
  if (int err = file.open_error(); err != 0) {
    r.error = os_error_text(err) + ": '" + file_.string() + "'";
    return r;
  }
  if (!r.regular) {
    r.error = "'" + file_.string() + "' is " + kind_words(file.state().kind) + ", not a configuration file";
    return r;
  }
  // Checked before the bytes are asked for, so an oversized file is not parsed.
  if (!size_fits(r.stamp.size)) {
    r.error = cat("'", file_.string(), "' is larger than ", size_limit_words(), " (", r.stamp.size, " bytes)");
    return r;
  }
  try {
    r.prefs = Preferences::from_json(file.bytes(), defaults);
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

Preferences ConfigFile::load(const Installation& inst) {
  Preferences defaults = Preferences::defaults(inst);
  Read r = read_file(defaults);
  std::lock_guard lock(mutex_);
  // Kept for later reads of the file: save and check_for_changes do no merging until a load has
  // set them.
  defaults_ = defaults;
  have_defaults_ = true;
  stamp_ = r.stamp;
  load_error_.clear();
  if (!r.prefs) {
    root_log.critical("unable to load json: " + r.error);
    // A missing file is simply a first run; a regular file that could not be
    // used is kept aside before anything replaces it.
    if (r.stamp.exists) load_error_ = r.error;
    // A folder or device at the path is reported through load_error_ but not marked for moving.
    if (r.regular) {
      bad_file_pending_ = true;
      bad_stamp_ = r.stamp;
    }
    return defaults;
  }
  r.prefs->ensure_folders();
  return std::move(*r.prefs);
}

std::string ConfigFile::load_error() const {
  std::lock_guard lock(mutex_);
  return load_error_;
}

std::string ConfigFile::last_error() const {
  std::lock_guard lock(error_mutex_);
  return last_error_;
}

bool ConfigFile::refused_for_size() const {
  std::lock_guard lock(error_mutex_);
  return refused_for_size_;
}

void ConfigFile::set_base(Preferences base) {
  std::lock_guard lock(mutex_);
  base_ = std::make_shared<const Preferences>(std::move(base));
}

fs::path ConfigFile::moved_aside() const {
  std::lock_guard lock(mutex_);
  return moved_to_;
}

fs::path ConfigFile::keep_bad_file_aside() {
  std::lock_guard lock(mutex_);
  // Nothing is waiting to be moved, so this gives the place of an earlier move, or an empty path
  // if there was none.
  if (!bad_file_pending_) return moved_to_;
  FolderLock folder(file_.parent_path());
  move_bad_file_aside_locked();
  return moved_to_;
}

// The caller holds mutex_ and the folder lock. The mark is cleared first, so each find leads to
// one attempt at most.
void ConfigFile::move_bad_file_aside_locked() {
  bad_file_pending_ = false;
  // Another process may have moved or replaced it already: only the very
  // file this one found unusable is moved.
  if (stamp_at(file_) != bad_stamp_) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = file_.string() + ".bad-" + stamp;
  // Never over another kept copy: the rename refuses an existing name.
  int err = 0;
  // Names tried are the base itself, then base-2, base-3 and so on up to base-999, which keeps
  // copies made within the same second apart.
  for (int n = 1; n < 1000; ++n) {
    fs::path target = path_from_utf8(n == 1 ? base : cat(base, "-", n));
    err = rename_no_replace(file_, target);
    if (err == 0) {
      moved_to_ = target;
      store_log.warning("The unreadable configuration was kept as " + target.string());
      print_line("The unreadable configuration was kept as " + target.string());
      return;
    }
    // Another name would not help against any other error, so the loop ends and the error is
    // logged.
    if (!is_already_exists(err)) break;
  }
  store_log.error("Unable to move the unreadable configuration " + file_.string() + " aside: " + os_error_message(err));
}

bool ConfigFile::fail(const std::string& reason) {
  {
    std::lock_guard lock(error_mutex_);
    last_error_ = reason;
  }
  store_log.error(reason);
  return false;
}

std::string ConfigFile::size_limit_words() const {
  if (size_limit_ % (1024 * 1024) == 0) return cat(size_limit_ / (1024 * 1024), " MB");
  return cat(size_limit_, " bytes");
}

// The caller holds mutex_ and the folder lock. The order matters: size check, moving the bad file
// aside, finding the target, checking its kind, and only then the replacement.
bool ConfigFile::write_locked(const std::string& text) {
  const std::string failed = "Unable to save the configuration to " + file_.string() + ": ";
  // Checked before anything on disk moves: the file there stays the one in use.
  const bool too_large = !size_fits(static_cast<std::int64_t>(text.size()));
  {
    std::lock_guard lock(error_mutex_);
    refused_for_size_ = too_large;
  }
  if (too_large)
    return fail(cat(failed, "it would be larger than ", size_limit_words(), " (", text.size(),
                    " bytes), more than the program reads back; the file was left as it was"));
  if (bad_file_pending_) move_bad_file_aside_locked();
  fs::path target;
  try {
    target = write_target(file_);
  } catch (const std::exception& e) {
    return fail(failed + e.what());
  }
  const FileState old = file_state(target);
  if (old.stamp.exists && old.kind != FileKind::regular)
    return fail(failed + target.string() + " is " + kind_words(old.kind) + ", not a configuration file");
  if (int err = replace_file(target, text, FileAccess::keep); err != 0) return fail(failed + os_error_message(err));
  // Taken from file_ rather than the target, since later comparisons also stamp file_. Without
  // this, the program's own write would look like a change by another process.
  stamp_ = stamp_at(file_);
  std::lock_guard lock(error_mutex_);
  last_error_.clear();
  return true;
}

bool ConfigFile::write(const std::string& text) {
  std::lock_guard lock(mutex_);
  FolderLock folder(file_.parent_path());
  return write_locked(text);
}

bool ConfigFile::save(const TakeChanges& take, const std::function<Preferences()>& snapshot) {
  std::lock_guard lock(mutex_);
  FolderLock folder(file_.parent_path());
  FileStamp now = stamp_at(file_);
  // An unchanged stamp means the base still matches the file, so reading and merging are skipped.
  // A file that has vanished is simply written anew.
  if (now.exists && now != stamp_ && have_defaults_) {
    Read r = read_file(defaults_);
    if (r.prefs) {
      take(*r.prefs, base_.get());
    } else if (r.regular) {
      // Another writer left something unusable: kept, never overwritten.
      root_log.critical("unable to load json: " + r.error);
      bad_file_pending_ = true;
      bad_stamp_ = r.stamp;
    }
  }
  // Taken after the merge, so the text written includes the other writer's changes as well as this
  // process's own.
  Preferences p = snapshot();
  if (!write_locked(p.to_json())) return false;
  // Reached only after a successful write; a failed one leaves the old base for the next merge.
  base_ = std::make_shared<const Preferences>(std::move(p));
  return true;
}

bool ConfigFile::check_for_changes(const TakeChanges& take) {
  std::lock_guard lock(mutex_);
  if (!have_defaults_) return false;
  FileStamp now = stamp_at(file_);
  if (!now.exists || now == stamp_) return false;
  Read r = read_file(defaults_);
  // Recorded even when the file turns out unusable, so the next check does not read and report the
  // same version again. The mark set below still makes the next save move it aside.
  stamp_ = r.stamp;
  if (!r.prefs) {
    // Kept aside by the next save rather than written over.
    root_log.critical("unable to load json: " + r.error);
    if (r.regular) {
      bad_file_pending_ = true;
      bad_stamp_ = r.stamp;
    }
    return false;
  }
  take(*r.prefs, base_.get());
  // The base becomes what is on disk, not the merged state, so changes made here but not yet saved
  // still differ from it at the next merge.
  base_ = std::make_shared<const Preferences>(std::move(*r.prefs));
  return true;
}

}  // namespace velmora
