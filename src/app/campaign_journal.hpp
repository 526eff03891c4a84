#pragma once
// The journal of a firmware campaign, so a campaign cut short (the program
// closed or killed) can be resumed: a file of JSON lines in the program
// folder, written only by appending, each line on disk (fsync) before the
// campaign goes on. The first line names the program version, the
// campaign's options and a token made with the installation's key; then one
// line per change of a unit's state or attempt count. A campaign that ends
// removes its journal.
//
// Read back, the file is hostile: only a regular file of at most 16 MiB,
// lines of at most 16 KiB, flat objects of known keys with capped texts, at
// most 10,000 units. A journal that breaks any rule is unreadable (kept
// aside, never acted on); one from another program version or another key
// is refused, with a message. A last line cut short by a crash is ignored.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/firmware_campaign.hpp"
#include "core/fernet.hpp"

namespace velmora {

inline constexpr const char* campaign_journal_name = "firmware-campaign.journal";

// What of the options a resumed campaign keeps.
struct JournalOptions {
  int retries = 2;
  std::size_t at_once = 0;
  std::size_t stop_after_failures = 0;
  std::size_t first_wave = 0;
};

class CampaignJournal {
 public:
  // Writes the header and every row (replacing any journal there), then
  // keeps the file open for appending. Throws std::runtime_error saying why
  // it could not be written.
  CampaignJournal(const std::filesystem::path& file, const std::string& program_version, const Fernet* key,
                  const JournalOptions& options, const std::vector<CampaignUnit>& rows);
  ~CampaignJournal();
  CampaignJournal(const CampaignJournal&) = delete;
  CampaignJournal& operator=(const CampaignJournal&) = delete;

  // Appends the row when its state or attempts changed since it was last
  // written; safe from any thread. A failed write is logged once and the
  // campaign goes on.
  void record(const CampaignUnit& row);
  // The campaign ended: the journal goes.
  void finish();
  const std::filesystem::path& file() const { return file_; }

 private:
  void append(const CampaignUnit& row);

  std::filesystem::path file_;
  std::mutex mutex_;
  std::FILE* stream_ = nullptr;
  std::map<std::string, std::pair<CampaignState, int>> written_;
  bool failed_ = false;
};

struct JournalRead {
  enum class Verdict { none, ok, unreadable, refused };
  Verdict verdict = Verdict::none;
  std::string message;  // why unreadable or refused
  JournalOptions options;
  // In order of first appearance; `unit` is empty, `follow_only` set for
  // units that were rebooting or verifying.
  std::vector<CampaignUnit> rows;
};

JournalRead read_campaign_journal(const std::filesystem::path& file, const std::string& program_version,
                                  const Fernet* key);
// Renames the journal beside itself (".<why>-<time>", by default
// ".unreadable-<time>") so it is never offered again; returns the new path,
// or the old one when the rename failed.
std::filesystem::path keep_journal_aside(const std::filesystem::path& file, const std::string& why = "unreadable");

}  // namespace velmora
