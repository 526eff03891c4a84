#pragma once
// The journal of a firmware campaign, so a campaign cut short (the program
// closed or killed) can be resumed: a file of JSON lines in the program
// folder, written only by appending, each line on disk (fsync) before the
// campaign goes on. The first line names the program version, a fresh
// campaign id, the campaign's options and how many unit lines were written
// with it; then one line per change of a unit's state or attempt count.
// Every line carries its sequence number (the header 0) and a seal under
// the installation's key over the campaign id and the line
// (app/journal_seal). A campaign that ends removes its journal; without the
// key no journal is written (nothing could check it).
//
// Read back, the file is hostile: only a regular file of at most 16 MiB,
// lines of at most 16 KiB, every line sealed for this campaign in its place,
// flat objects of known keys with capped texts, at most 10,000 units. A
// journal that breaks a rule of form is unreadable; one whose seals do not
// hold (edited, reordered, cut and extended, lines of another campaign or
// another key), from another program version or of the older unsealed
// format is refused, with a message. Either way it is kept aside and never
// acted on. A last line cut short by a crash (no line end) is ignored.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/firmware_campaign.hpp"
#include "app/journal_seal.hpp"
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
  // it could not be written (no key among the reasons).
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
  std::unique_ptr<JournalSeal> seal_;
  std::string campaign_;
  std::uint64_t next_seq_ = 0;
  std::mutex mutex_;
  std::FILE* stream_ = nullptr;
  std::map<std::string, std::pair<CampaignState, int>> written_;
  bool failed_ = false;
};

struct JournalRead {
  enum class Verdict { none, ok, unreadable, refused };
  Verdict verdict = Verdict::none;
  std::string message;  // why unreadable or refused, naming the file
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
