/*
 * Keeps a bounded history for each unit of the jobs queued for it and the status texts that
 * followed. A queued job appends an open entry; later status changes add texts to the unit's first
 * open entry and close it once the outcome is no longer pending. Readers get copies, which can be
 * turned into text without the lock. The map of logs and the list giving their order of use hold
 * the same units, so both must change together under the one mutex.
 */
#include "core/activity_log.hpp"

#include <algorithm>

#include "core/control_escape.hpp"

namespace velmora {
namespace {

std::string capped(std::string text) {
  if (text.size() <= ActivityLog::text_cap) return text;
  text.resize(ActivityLog::text_cap);
  return text + " [cut]";
}

// The reply line by line, each line's control characters written out.
void append_lines(std::string& out, const std::string& text, const char* indent) {
  // Breaking at either character makes "a\r\nb" give "a", an empty piece and "b"; empty pieces are
  // dropped, so blank lines of a reply do not appear.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) out += indent + escape_controls(line) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

// The caller holds mutex_. The returned reference stays good until that unit's log is forgotten.
ActivityLog::UnitLog& ActivityLog::log_of(const UnitPtr& unit) {
  auto it = logs_.find(unit.get());
  // A record at an address once held by a deleted one starts afresh.
  if (it != logs_.end() && it->second.unit.lock() != unit) {
    forget(it);
    it = logs_.end();
  }
  if (it != logs_.end()) {
    // Splicing moves the list node without copying it, so the stored place stays valid and the
    // cost does not grow with the number of units.
    used_.splice(used_.end(), used_, it->second.place);
    return it->second;
  }
  if (logs_.size() >= most_units) forget(logs_.find(used_.front()));
  used_.push_back(unit.get());
  return logs_.emplace(unit.get(), UnitLog{unit, {}, 0, std::prev(used_.end())}).first->second;
}

void ActivityLog::forget(std::unordered_map<const RUZEUnit*, UnitLog>::iterator it) {
  // The list goes first because the place is read from the map element that the next line
  // destroys.
  used_.erase(it->second.place);
  logs_.erase(it);
}

std::size_t ActivityLog::size_of(const ActivityEntry& entry) {
  std::size_t n = entry.action.size() + entry.sent.size() + entry.reply.size() + 64;
  for (const auto& text : entry.texts) n += text.size();
  return n;
}

void ActivityLog::trim(UnitLog& log) {
  // The newest entry stays even when it alone exceeds the byte limit; a 101st entry pushes out the
  // first.
  while (log.entries.size() > 1 && (log.entries.size() > entries_per_unit || log.bytes > bytes_per_unit)) {
    log.bytes -= std::min(log.bytes, size_of(log.entries.front()));
    log.entries.pop_front();
  }
}

void ActivityLog::begin(const UnitPtr& unit, std::string action, std::string sent,
                        std::shared_ptr<const std::string> reply_slot) {
  if (!unit) return;
  std::lock_guard lock(mutex_);
  UnitLog& log = log_of(unit);
  ActivityEntry entry;
  entry.began = LocalDateTime::now();
  entry.action = capped(std::move(action));
  entry.sent = capped(std::move(sent));
  entry.reply_slot = std::move(reply_slot);
  log.bytes += size_of(entry);
  log.entries.push_back(std::move(entry));
  trim(log);
}

void ActivityLog::status(const UnitPtr& unit) {
  if (!unit) return;
  // Read before mutex_ is taken, so the unit's read never runs under the log's lock.
  auto [text, outcome] = unit->read([](const RUZEUnitData& d) { return std::pair{d.status, d.outcome}; });
  std::lock_guard lock(mutex_);
  UnitLog& log = log_of(unit);
  auto open = std::find_if(log.entries.begin(), log.entries.end(), [](const ActivityEntry& e) { return e.open; });
  if (open == log.entries.end()) {
    // A change no queued job announced (a refusal, a delivery's progress).
    ActivityEntry entry;
    entry.began = LocalDateTime::now();
    log.entries.push_back(std::move(entry));
    open = log.entries.end() - 1;
  }
  log.bytes -= std::min(log.bytes, size_of(*open));
  if (open->texts.empty() || open->texts.back() != text) {
    // The first text is kept and the second dropped: a 41st text leaves the first and the latest
    // 39.
    if (open->texts.size() == texts_per_entry) open->texts.erase(open->texts.begin() + 1);
    open->texts.push_back(capped(text));
  }
  if (outcome != JobOutcome::pending) {
    open->outcome = outcome;
    open->open = false;
    if (open->reply_slot) open->reply = capped(*open->reply_slot);
    open->reply_slot.reset();
  }
  log.bytes += size_of(*open);
  trim(log);
}

std::vector<ActivityEntry> ActivityLog::entries(const UnitPtr& unit) const {
  std::lock_guard lock(mutex_);
  auto it = logs_.find(unit.get());
  if (it == logs_.end() || it->second.unit.lock() != unit) return {};
  std::vector<ActivityEntry> out(it->second.entries.begin(), it->second.entries.end());
  // The copies lose the slot, so a caller cannot read a reply that its job may still be writing.
  for (auto& entry : out) entry.reply_slot.reset();
  return out;
}

std::string ActivityLog::as_text(const std::vector<ActivityEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += e.began.format("%Y-%m-%d %H:%M:%S") + "  " + (e.action.empty() ? "status" : escape_controls(e.action)) +
           "  [" + (e.open ? "working" : std::string(outcome_name(e.outcome))) + "]\n";
    if (!e.sent.empty()) out += "  sent: " + escape_controls(e.sent) + "\n";
    for (const auto& text : e.texts) out += "  status: " + escape_controls(text) + "\n";
    if (!e.reply.empty()) {
      out += "  reply:\n";
      append_lines(out, e.reply, "    ");
    }
  }
  return out;
}

}  // namespace velmora
