/*
 * Keeps a firmware campaign's progress in a file of sealed JSON lines and reads it back so that an
 * interrupted campaign can go on. The constructor writes a header and one line per unit in one
 * piece, then holds the file open; a later change of a unit appends a further line, and a finished
 * campaign deletes the file. Numbering ties writer and reader together: the header is 0 and each
 * line after it is one higher, which the reader checks along with the seal. For a unit with
 * several lines the last one counts, and one bad line turns away the whole journal.
 */
#include "app/campaign_journal.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <nlohmann/json.hpp>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/file_system.hpp"
#include "core/local_date_time.hpp"
#include "core/logging.hpp"

namespace velmora {
namespace {
using json = nlohmann::json;

const Logger journal_log("Velmora");

constexpr const char* format_key = "velmora_campaign_journal";
// 1: unsealed lines, a key token in the header (refused since); 2: every line sealed.
constexpr int format_version = 2;
// Also bounds the seq a line may carry: a line takes at least one byte, so a file within this size
// cannot reach a higher number.
constexpr std::uint64_t most_bytes = 16u << 20;
constexpr std::size_t most_line = 16u << 10;
constexpr std::size_t most_text = 1024;
constexpr std::size_t most_units = 10000;
constexpr int most_attempts = 1000;
constexpr std::size_t most_count = 100000;

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The flush only moves the bytes from the C library to the system; the second call has the system
// put them on the disk. Both are needed, in this order, for a line to outlast a power cut.
bool sync_to_disk(std::FILE* stream) {
  if (std::fflush(stream) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(stream)) == 0;
#else
  return ::fsync(fileno(stream)) == 0;
#endif
}

// The body of a unit's line, numbered `seq`; sealed by the caller.
std::string unit_body(const CampaignUnit& r, std::uint64_t seq) {
  json line = {{"seq", seq},
               {"ip", r.ip},
               {"name", r.name},
               {"mac", r.mac},
               {"model", r.model},
               {"version_before", r.version_before},
               {"release", r.release},
               {"listen", r.listen_address},
               {"state", campaign_state_name(r.state)},
               {"attempts", r.attempts},
               {"allowed", r.allowed},
               {"text", r.text.substr(0, most_text)},
               {"started", r.started},
               {"ended", r.ended},
               {"version_after", r.version_after}};
  // Without indentation the dump has no line breaks, and those inside strings are escaped, so a
  // body stays one line. The replace handler keeps bytes that are not valid UTF-8, such as a
  // character split by the cut above, from throwing.
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Carries only the reason; read_campaign_journal puts the file's name around it.
struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A journal of the right form that must not be acted on; the text is the whole message.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool is_campaign_id(const std::string& id) {
  return id.size() == 32 &&
         id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// One line as a flat object; anything nested is refused before it is built.
json parse_line(std::string_view line) {
  if (line.size() > most_line) throw Unreadable("a line longer than 16 KiB");
  // The outer object starts at depth 0 and its members are reported at depth 1, so {"a":[1]} stops
  // at the bracket. Unreadable is no json::exception and passes the catch below unchanged.
  json::parser_callback_t flat = [](int depth, json::parse_event_t event, json&) {
    if (depth > 1 || (depth == 1 && (event == json::parse_event_t::object_start ||
                                     event == json::parse_event_t::array_start)))
      throw Unreadable("a nested value");
    return true;
  };
  json value;
  try {
    value = json::parse(line.begin(), line.end(), flat);
  } catch (const json::exception& e) {
    throw Unreadable(std::string("a line that is no JSON (") + e.what() + ")");
  }
  // A bare value such as 5 gets through the callback, so the outer form is checked here.
  if (!value.is_object()) throw Unreadable("a line that is no object");
  return value;
}

// A missing key gives an empty text; row_of decides which fields may not be empty.
std::string text_of(const json& line, const char* key) {
  auto it = line.find(key);
  if (it == line.end()) return {};
  if (!it->is_string()) throw Unreadable(std::string("\"") + key + "\" is no text");
  const std::string& s = it->get_ref<const std::string&>();
  if (s.size() > most_text) throw Unreadable(std::string("\"") + key + "\" is too long");
  return s;
}

// A missing key counts as 0. Negative numbers and fractions are not unsigned and are refused, and
// the range is checked on 64 bits before callers narrow the result to int.
std::size_t count_of(const json& line, const char* key, std::size_t most) {
  auto it = line.find(key);
  if (it == line.end()) return 0;
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > most)
    throw Unreadable(std::string("\"") + key + "\" is no count in range");
  return static_cast<std::size_t>(it->get<std::uint64_t>());
}

// Address, state and release are required, the rest may be missing. The address must be valid
// because the reader uses it to tell the units apart.
CampaignUnit row_of(const json& line) {
  CampaignUnit r;
  r.ip = text_of(line, "ip");
  boost::system::error_code ec;
  boost::asio::ip::make_address_v4(r.ip, ec);
  if (ec) throw Unreadable("a unit line without an IPv4 address");
  auto state = campaign_state_from_name(text_of(line, "state"));
  if (!state) throw Unreadable("a unit line with an unknown state");
  r.state = *state;
  r.name = text_of(line, "name");
  r.mac = text_of(line, "mac");
  r.model = text_of(line, "model");
  r.version_before = text_of(line, "version_before");
  r.release = text_of(line, "release");
  r.listen_address = text_of(line, "listen");
  r.text = text_of(line, "text");
  r.started = text_of(line, "started");
  r.ended = text_of(line, "ended");
  r.version_after = text_of(line, "version_after");
  r.attempts = static_cast<int>(count_of(line, "attempts", most_attempts));
  r.allowed = static_cast<int>(count_of(line, "allowed", most_attempts));
  if (r.release.empty()) throw Unreadable("a unit line without a release");
  return r;
}

}  // namespace

CampaignJournal::CampaignJournal(const std::filesystem::path& file, const std::string& program_version,
                                 const Fernet* key, const JournalOptions& options,
                                 const std::vector<CampaignUnit>& rows)
    : file_(file) {
  // Checked before anything touches the disk, so a journal already there stays as it is.
  if (!key)
    throw std::runtime_error("the campaign journal " + utf8_of(file_) +
                             " is not written without the stored-password key, which seals its lines");
  seal_ = std::make_unique<JournalSeal>(*key);
  campaign_ = JournalSeal::new_campaign_id();
  // The header takes the first number and the units the following ones: with three units the lines
  // are 0 to 3 and the first appended one is 4. The unit count lets the reader notice missing
  // first lines.
  json header = {{"seq", next_seq_++},
                 {format_key, format_version},
                 {"program", program_version},
                 {"campaign", campaign_},
                 {"units", rows.size()},
                 {"retries", options.retries},
                 {"at_once", options.at_once},
                 {"stop_after_failures", options.stop_after_failures},
                 {"first_wave", options.first_wave}};
  std::string text = seal_->seal(campaign_, header.dump(-1, ' ', false, json::error_handler_t::replace)) + "\n";
  for (const auto& r : rows) {
    text += seal_->seal(campaign_, unit_body(r, next_seq_++)) + "\n";
    // Remembered so that record does not repeat a line that is already in the file.
    written_[r.ip] = {r.state, r.attempts};
  }
  if (int error = replace_file(file_, text, FileAccess::keep))
    throw std::runtime_error("the campaign journal " + utf8_of(file_) + " could not be written: " +
                             os_error_text(error));
#ifdef _WIN32
  // Binary mode keeps Windows from writing CR LF: the reader splits at LF alone, so the CR would
  // stay on the sealed line.
  stream_ = _wfopen(file_.c_str(), L"ab");
#else
  stream_ = std::fopen(file_.c_str(), "ab");
#endif
  if (!stream_)
    throw std::runtime_error("the campaign journal " + utf8_of(file_) + " could not be opened: " +
                             os_error_text(last_os_error()));
}

// Closes the stream but leaves the file, which is what a later run resumes from; after finish the
// stream is null and nothing is closed twice.
CampaignJournal::~CampaignJournal() {
  if (stream_) std::fclose(stream_);
}

// Writes only when the state or the attempt count differs from the unit's last line; a new text
// alone adds none. The mutex keeps the numbers in the same order as the lines.
void CampaignJournal::record(const CampaignUnit& row) {
  std::lock_guard lock(mutex_);
  auto [it, added] = written_.try_emplace(row.ip, row.state, row.attempts);
  if (!added) {
    if (it->second == std::pair(row.state, row.attempts)) return;
    it->second = {row.state, row.attempts};
  }
  append(row);
}

// Runs with the mutex held. The first failure ends the writing for good, because part of a line
// may be in the file and the next one would run into it. The campaign itself is not stopped; the
// log gets one error.
void CampaignJournal::append(const CampaignUnit& row) {
  if (!stream_ || failed_) return;
  const std::string line = seal_->seal(campaign_, unit_body(row, next_seq_++)) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stream_) != line.size() || !sync_to_disk(stream_)) {
    failed_ = true;
    journal_log.error("The campaign journal " + utf8_of(file_) + " could not be written: " + os_error_text(last_os_error()));
  }
}

// The stream is closed first because Windows does not delete a file that is open this way. A later
// record finds no stream and writes nothing.
void CampaignJournal::finish() {
  std::lock_guard lock(mutex_);
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(file_, ec);
}

JournalRead read_campaign_journal(const std::filesystem::path& file, const std::string& program_version,
                                  const Fernet* key) {
  JournalRead result;
  std::error_code ec;
  // Looks at the link itself, so a link to nowhere does not pass for an absent file but goes on to
  // the open, which refuses links.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return result;
  const std::string named = "The firmware campaign journal " + utf8_of(file);
  try {
    std::uint64_t size = 0;
    std::string error;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(open_regular_file(file, size, error, LinkRule::refuse),
                                                             &std::fclose);
    if (!stream) throw Unreadable(error);
    // Checked before the buffer of that size is allocated.
    if (size > most_bytes) throw Unreadable("larger than 16 MiB");
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size && std::fread(text.data(), 1, text.size(), stream.get()) != text.size())
      throw Unreadable("it could not be read to its end");
    // Lines end in LF; a last line without one was cut short by a crash.
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    // The text "a\nb\nc" gives the lines a and b; c stays in rest and is dropped. The views point
    // into text, which must outlive them.
    for (std::size_t nl; (nl = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(nl + 1)) {
      if (nl > most_line) throw Unreadable("a line longer than 16 KiB");
      lines.push_back(rest.substr(0, nl));
    }
    if (lines.empty()) throw Unreadable("no header line");
    // Read before its seal is checked, since the campaign id needed to open the seal is in it.
    // Until then its fields only choose which message a refusal gets.
    const json header = parse_line(lines.front());
    const auto format = header.find(format_key);
    // Versions 0 and 3 end here as no journal; version 1 passes, to be refused below with a
    // message of its own.
    if (format == header.end() || !format->is_number_unsigned() || format->get<std::uint64_t>() < 1 ||
        format->get<std::uint64_t>() > format_version)
      throw Unreadable("no campaign journal header");
    const std::string written_by = text_of(header, "program");
    if (written_by != program_version)
      throw Refused("The firmware campaign journal was written by Velmora " + written_by + ", not by this " +
                    program_version + "; it was not resumed.");
    if (format->get<std::uint64_t>() < format_version)
      throw Refused(named + " is of an older form whose lines carry no seal; it was not resumed.");
    if (!key)
      throw Refused("The firmware campaign journal was written with another key; it was not resumed "
                    "(there is no stored-password key to check it with).");
    const std::string campaign = text_of(header, "campaign");
    if (!is_campaign_id(campaign)) throw Unreadable("a header without a campaign id");
    const JournalSeal seal(*key);
    const auto seq = header.find("seq");
    if (!seal.open(campaign, lines.front()) || seq == header.end() || *seq != 0)
      throw Refused("The firmware campaign journal was written with another key or changed since; it was not "
                    "resumed.");
    // Taken only now that the header's seal has opened.
    result.options.retries = static_cast<int>(count_of(header, "retries", 10));
    result.options.at_once = count_of(header, "at_once", most_count);
    result.options.stop_after_failures = count_of(header, "stop_after_failures", most_count);
    result.options.first_wave = count_of(header, "first_wave", most_count);
    const std::size_t units = count_of(header, "units", most_units);
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      // Sealed for this campaign, and in its place: an edited, moved or
      // foreign line stops the whole journal, not just itself.
      std::optional<std::string> body = seal.open(campaign, lines[i]);
      if (!body)
        throw Refused(named + " was changed: line " + std::to_string(i + 1) +
                      " is not a line of this campaign as it was written; it was not resumed.");
      const json line = parse_line(*body);
      if (!line.contains("seq") || count_of(line, "seq", most_bytes) != i)
        throw Refused(named + " was changed: line " + std::to_string(i + 1) +
                      " is out of its place; it was not resumed.");
      CampaignUnit row = row_of(line);
      // A later line replaces the whole row but keeps its place: lines for A, B and A again give
      // the newer A, then B.
      auto [it, added] = index.try_emplace(row.ip, result.rows.size());
      if (added) {
        if (result.rows.size() >= most_units) throw Unreadable("more than 10,000 units");
        result.rows.push_back(std::move(row));
      } else {
        result.rows[it->second] = std::move(row);
      }
    }
    // The header and its units' first lines were written in one piece.
    if (lines.size() - 1 < units)
      throw Refused(named + " was cut short: it names " + std::to_string(units) + " units and holds " +
                    std::to_string(lines.size() - 1) + " unit lines; it was not resumed.");
    // Done after the loop because only a unit's last line tells how far it got.
    for (auto& row : result.rows)
      row.follow_only = row.state == CampaignState::rebooting || row.state == CampaignState::verifying;
    result.verdict = JournalRead::Verdict::ok;
  } catch (const Unreadable& e) {
    // Drops rows and options read before the throw, so a failed verdict never comes with half a
    // campaign.
    result = {};
    result.verdict = JournalRead::Verdict::unreadable;
    result.message = named + " cannot be read (" + e.what() + ")";
  } catch (const Refused& e) {
    result = {};
    result.verdict = JournalRead::Verdict::refused;
    result.message = e.what();
  }
  return result;
}

// Renames the journal to its own name plus ".why-date-time", with "-2" and so on while that name
// is taken, and never overwrites a file. Returns the new path, or the old one if the file could
// not be moved.
std::filesystem::path keep_journal_aside(const std::filesystem::path& file, const std::string& why) {
  const std::string stamp = "." + why + "-" + LocalDateTime::now().format("%Y%m%d-%H%M%S");
  // A second one within the same second gets a number.
  for (int n = 1; n <= 100; ++n) {
    std::filesystem::path aside = file;
    aside += stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
    const int error = rename_no_replace(file, aside);
    if (error == 0) return aside;
    if (!is_already_exists(error)) break;
  }
  return file;
}

}  // namespace velmora
