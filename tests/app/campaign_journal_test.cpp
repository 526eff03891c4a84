// The campaign journal: what a resumed campaign reads back after a crash,
// that only state changes reach the disk, and how it treats a file that is
// broken, planted, edited, spliced or from another program or key.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/campaign_journal.hpp"
#include "app/journal_seal.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {

// Writes journals with CampaignJournal, alters the file's text and checks what
// read_campaign_journal makes of it. A journal is a header line, one line for each unit, then one
// for each state change; the lines are numbered in order and sealed for the campaign id in the
// header. The verdict is ok with rows, none when there is no file, unreadable for bad form, or
// refused for another version or key and for lines that fail their seal or place. The helpers
// split and rejoin real journals, so a case can change one thing and leave the rest genuine.
CampaignUnit row(const std::string& ip, CampaignState state, int attempts) {
  CampaignUnit r;
  r.ip = ip;
  r.name = "Unit " + ip;
  r.release = "N2212_2.0";
  r.listen_address = "10.0.0.9";
  r.state = state;
  r.attempts = attempts;
  r.allowed = 3;
  return r;
}

// Counts line ends, so a last line that was cut short is not counted.
std::size_t line_count(const std::filesystem::path& file) {
  std::string text = testing::read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The file's lines, each with its line end.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  // getline drops the line end and it is put back, so joined() rebuilds the text of a file that
  // ends with one.
  std::vector<std::string> lines;
  std::istringstream in(testing::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l;
  return text;
}

// The header can be read without the key. Its id is needed to seal further lines for the same
// campaign.
std::string campaign_of(const std::string& header) {
  return nlohmann::json::parse(header)["campaign"].get<std::string>();
}

class Journal : public ::testing::Test {
 protected:
  testing::TempHome home_;
  // Built from home_, so it has to be declared after it.
  std::filesystem::path file_ = home_.path() / "firmware-campaign.journal";
  Fernet key_{Fernet::generate_key()};
  // The first, second and last values are read back below as retries 4, at_once 8 and first_wave
  // 2.
  JournalOptions options_{4, 8, 0, 2};
};

TEST_F(Journal, ReadsBackTheLastStateOfEachUnitAfterACrash) {
  {
    CampaignJournal journal(file_, "v1.0", &key_, options_,
                            {row("10.0.0.1", CampaignState::waiting, 0), row("10.0.0.2", CampaignState::waiting, 0)});
    // The header and two units make 3 lines. The journal is still open here, so its lines must
    // reach the file as they are written, not when it is closed.
    EXPECT_EQ(line_count(file_), 3u);
    CampaignUnit a = row("10.0.0.1", CampaignState::downloading, 1);
    journal.record(a);
    a.text = "42%";
    journal.record(a);  // only the text changed: not written
    EXPECT_EQ(line_count(file_), 4u);
    a.state = CampaignState::verifying;
    journal.record(a);
    journal.record(row("10.0.0.2", CampaignState::complete, 1));
    // Two more state changes take the count from 4 to 6; the change of text added nothing.
    EXPECT_EQ(line_count(file_), 6u);
  }
  // A crash in the middle of a line leaves it cut short: ignored.
  std::ofstream(file_, std::ios::app) << R"({"ip":"10.0.0.2","state":"fai)";

  JournalRead read = read_campaign_journal(file_, "v1.0", &key_);
  ASSERT_EQ(read.verdict, JournalRead::Verdict::ok) << read.message;
  EXPECT_EQ(read.options.retries, 4);
  EXPECT_EQ(read.options.at_once, 8u);
  EXPECT_EQ(read.options.first_wave, 2u);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0].ip, "10.0.0.1");
  EXPECT_EQ(read.rows[0].state, CampaignState::verifying);
  EXPECT_TRUE(read.rows[0].follow_only);
  EXPECT_EQ(read.rows[0].attempts, 1);
  EXPECT_EQ(read.rows[0].listen_address, "10.0.0.9");
  EXPECT_EQ(read.rows[1].state, CampaignState::complete);
  EXPECT_FALSE(read.rows[1].follow_only);

  // Opens the journal again without units just to call finish(), which removes the file. The
  // reader must then answer none, not unreadable.
  CampaignJournal(file_, "v1.0", &key_, options_, {}).finish();
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(read_campaign_journal(file_, "v1.0", &key_).verdict, JournalRead::Verdict::none);
}

TEST_F(Journal, ABrokenOrPlantedFileIsUnreadableAndKeptAside) {
  { CampaignJournal journal(file_, "v1.0", &key_, options_, {}); }
  const std::string header = testing::read_file(file_);
  // Lines sealed as this installation seals them still go through every
  // rule of form behind the seal.
  const JournalSeal seal(key_);
  // Seals the body for the id of the header it will follow. A seal for another id would get the
  // file refused before its form was looked at.
  auto sealed = [&](const std::string& body) { return seal.seal(campaign_of(header), body) + "\n"; };
  // The first four texts have no header the reader accepts. The others put one bad line after a
  // real header, such as an unknown state, a host name as the address or attempts of -1. The
  // sealed objects with a seq use 1, the right number after the header, so their place is not what
  // fails.
  const std::string cases[] = {
      "",
      "not json\n",
      R"({"something":"else"})" "\n",
      R"({"velmora_campaign_journal":3,"program":"v1.0"})" "\n",
      header + sealed(R"({"seq":1,"ip":"10.0.0.1","state":"waiting","release":"R","x":{"deep":[1]}})"),
      header + sealed(R"({"seq":1,"ip":"10.0.0.1","state":"sleeping","release":"R"})"),
      header + sealed(R"({"seq":1,"ip":"unit.example","state":"waiting","release":"R"})"),
      header + sealed(R"({"seq":1,"ip":"10.0.0.1","state":"waiting","release":"R","attempts":-1})"),
      header + sealed(R"({"seq":1,"ip":"10.0.0.1","state":"waiting","release":"R","attempts":"2"})"),
      header + sealed(R"({"seq":1,"ip":"10.0.0.1","state":"waiting"})"),
      header + sealed(R"({"seq":1,"ip":"10.0.0.1","state":"waiting","release":")" + std::string(2000, 'a') + "\"}"),
      header + std::string(20000, '[') + "\n",
      header + sealed("{" + std::string(5000, '[') + "}"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before it is read.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    JournalRead read = read_campaign_journal(file_, "v1.0", &key_);
    EXPECT_EQ(read.verdict, JournalRead::Verdict::unreadable);
    EXPECT_TRUE(read.rows.empty());
    EXPECT_NE(read.message.find("cannot be read"), std::string::npos);
  }
  // Not a regular file.
  std::filesystem::remove(file_);
  // Something does exist at the path, so the answer must be unreadable and not none.
  std::filesystem::create_directory(file_);
  EXPECT_EQ(read_campaign_journal(file_, "v1.0", &key_).verdict, JournalRead::Verdict::unreadable);
  std::filesystem::remove(file_);

  std::ofstream(file_, std::ios::binary) << "garbage\n";
  // The old content survives unchanged under another name, and the journal's own name is free
  // again.
  std::filesystem::path aside = keep_journal_aside(file_);
  EXPECT_NE(aside, file_);
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(testing::read_file(aside), "garbage\n");
}

TEST_F(Journal, AnotherVersionOrKeyIsRefusedWithAMessage) {
  Fernet other{Fernet::generate_key()};
  struct Case {
    const Fernet* written_with;
    const char* written_by;
    const Fernet* read_with;
    JournalRead::Verdict verdict;
    const char* says;
  } cases[] = {
      {&key_, "v1.0", &key_, JournalRead::Verdict::ok, ""},
      {&key_, "v0.9", &key_, JournalRead::Verdict::refused, "written by Velmora v0.9"},
      {&key_, "v1.0", &other, JournalRead::Verdict::refused, "another key"},
      {&key_, "v1.0", nullptr, JournalRead::Verdict::refused, "another key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // A temporary that writes its header and unit line and is gone at the semicolon. finish() is
    // not called, as it would remove the file; the next case's journal replaces this one.
    CampaignJournal(file_, c.written_by, c.written_with, options_, {row("10.0.0.1", CampaignState::waiting, 0)});
    JournalRead read = read_campaign_journal(file_, "v1.0", c.read_with);
    EXPECT_EQ(read.verdict, c.verdict);
    EXPECT_NE(read.message.find(c.says), std::string::npos) << read.message;
    EXPECT_EQ(read.rows.size(), c.verdict == JournalRead::Verdict::ok ? 1u : 0u);
  }
  // Without a key nothing could check a journal: none is written.
  std::filesystem::remove(file_);
  // The file was removed just before, so its absence afterwards shows that the failed constructor
  // left nothing behind.
  EXPECT_THROW(CampaignJournal(file_, "v1.0", nullptr, options_, {}), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// Journals made from real ones by someone who has no key: every one is
// refused as a whole, with a message, and yields no unit to act on.
TEST_F(Journal, AnEditedSplicedOrPlantedJournalIsRefused) {
  const std::filesystem::path other_file = home_.path() / "other.journal";
  {
    CampaignJournal journal(file_, "v1.0", &key_, options_,
                            {row("10.0.0.1", CampaignState::waiting, 0), row("10.0.0.2", CampaignState::waiting, 0)});
    journal.record(row("10.0.0.1", CampaignState::downloading, 1));
    journal.record(row("10.0.0.1", CampaignState::complete, 1));
    journal.record(row("10.0.0.2", CampaignState::downloading, 1));
    // Another campaign of the same installation (same key, its own id).
    CampaignJournal other(other_file, "v1.0", &key_, options_, {row("10.0.0.3", CampaignState::waiting, 0)});
    other.record(row("10.0.0.3", CampaignState::downloading, 1));
  }
  const std::vector<std::string> lines = lines_of(file_);  // header, 2 units, 3 changes
  const std::vector<std::string> foreign = lines_of(other_file);
  ASSERT_EQ(lines.size(), 6u);
  // Works on a copy, so the cases do not affect each other, and changes the first match only. The
  // text must occur in that line: replace() throws when find() gives npos.
  auto with = [&](std::vector<std::string> l, std::size_t at, const std::string& from, const std::string& to) {
    l[at].replace(l[at].find(from), from.size(), to);
    return joined(l);
  };
  // Well formed and numbered 1 but without a seal, so the seal alone decides.
  auto planted = [](const std::string& ip) {
    return R"({"seq":1,"ip":")" + ip + R"(","state":"waiting","release":"N2212_2.0","listen":"10.0.0.9"})" "\n";
  };
  // The key field is made with the real key, so the refusal comes from the older form and not from
  // a wrong key.
  const std::string v1_header =
      R"({"velmora_campaign_journal":1,"program":"v1.0","key":")" + key_.encrypt("velmora campaign journal") + "\"}\n";
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"a state edited", with(lines, 4, "complete", "waiting"), "line 5 is not a line of this campaign"},
      {"an address edited", with(lines, 1, "10.0.0.1", "0.0.0.0"), "line 2 is not a line of this campaign"},
      {"the header edited", with(lines, 0, "\"retries\":4", "\"retries\":9"), "another key or changed"},
      {"a line of another campaign", joined(lines) + foreign[2], "line 7 is not a line of this campaign"},
      {"another campaign's header", foreign[0] + lines[1] + lines[2], "line 2 is not a line of this campaign"},
      {"cut and extended", lines[0] + lines[1] + lines[2] + lines[4] + lines[5], "line 4 is out of its place"},
      {"two lines swapped", lines[0] + lines[1] + lines[2] + lines[4] + lines[3] + lines[5], "line 4 is out of its place"},
      {"a line repeated", joined(lines) + lines[5], "line 7 is out of its place"},
      {"cut to the header", lines[0], "was cut short"},
      {"the header with planted units", lines[0] + planted("0.0.0.0") + planted("198.51.100.20"),
       "line 2 is not a line of this campaign"},
      {"a bad line in the middle", lines[0] + lines[1] + "{\"torn\n" + lines[2], "line 3 is not a line of this campaign"},
      {"the older form, unsealed", v1_header + planted("198.51.100.20"), "older form whose lines carry no seal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.text;
    JournalRead read = read_campaign_journal(file_, "v1.0", &key_);
    EXPECT_EQ(read.verdict, JournalRead::Verdict::refused);
    EXPECT_NE(read.message.find(c.says), std::string::npos) << read.message;
    EXPECT_TRUE(read.rows.empty());
  }
  // The untouched journal, and one a crash cut within its last line, still read.
  for (const std::string& text : {joined(lines), joined(lines) + lines[5].substr(0, 40)}) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    JournalRead read = read_campaign_journal(file_, "v1.0", &key_);
    ASSERT_EQ(read.verdict, JournalRead::Verdict::ok) << read.message;
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].state, CampaignState::complete);
    EXPECT_EQ(read.rows[1].state, CampaignState::downloading);
  }
}

}  // namespace
}  // namespace velmora
