// The campaign journal: what a resumed campaign reads back after a crash,
// that only state changes reach the disk, and how it treats a file that is
// broken, planted or from another program or key.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/campaign_journal.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {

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

std::size_t line_count(const std::filesystem::path& file) {
  std::string text = testing::read_file(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Journal : public ::testing::Test {
 protected:
  testing::TempHome home_;
  std::filesystem::path file_ = home_.path() / "firmware-campaign.journal";
  Fernet key_{Fernet::generate_key()};
  JournalOptions options_{4, 8, 0, 2};
};

TEST_F(Journal, ReadsBackTheLastStateOfEachUnitAfterACrash) {
  {
    CampaignJournal journal(file_, "v1.0", &key_, options_,
                            {row("10.0.0.1", CampaignState::waiting, 0), row("10.0.0.2", CampaignState::waiting, 0)});
    EXPECT_EQ(line_count(file_), 3u);
    CampaignUnit a = row("10.0.0.1", CampaignState::downloading, 1);
    journal.record(a);
    a.text = "42%";
    journal.record(a);  // only the text changed: not written
    EXPECT_EQ(line_count(file_), 4u);
    a.state = CampaignState::verifying;
    journal.record(a);
    journal.record(row("10.0.0.2", CampaignState::complete, 1));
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

  CampaignJournal(file_, "v1.0", &key_, options_, {}).finish();
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(read_campaign_journal(file_, "v1.0", &key_).verdict, JournalRead::Verdict::none);
}

TEST_F(Journal, ABrokenOrPlantedFileIsUnreadableAndKeptAside) {
  { CampaignJournal journal(file_, "v1.0", &key_, options_, {}); }
  const std::string header = testing::read_file(file_);
  const std::string good = R"({"ip":"10.0.0.1","state":"waiting","release":"R"})";
  const std::string cases[] = {
      "",
      "not json\n",
      R"({"something":"else"})" "\n",
      header + R"({"ip":"10.0.0.1","state":"waiting","release":"R","x":{"deep":[1]}})" "\n",
      header + R"({"ip":"10.0.0.1","state":"sleeping","release":"R"})" "\n",
      header + R"({"ip":"unit.example","state":"waiting","release":"R"})" "\n",
      header + R"({"ip":"10.0.0.1","state":"waiting","release":"R","attempts":-1})" "\n",
      header + R"({"ip":"10.0.0.1","state":"waiting","release":"R","attempts":"2"})" "\n",
      header + R"({"ip":"10.0.0.1","state":"waiting"})" "\n",
      header + R"({"ip":"10.0.0.1","state":"waiting","release":")" + std::string(2000, 'a') + "\"}\n",
      header + std::string(20000, '[') + "\n",
      header + "[1]\n" + good + "\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    JournalRead read = read_campaign_journal(file_, "v1.0", &key_);
    EXPECT_EQ(read.verdict, JournalRead::Verdict::unreadable);
    EXPECT_TRUE(read.rows.empty());
    EXPECT_NE(read.message.find("cannot be read"), std::string::npos);
  }
  // Not a regular file.
  std::filesystem::remove(file_);
  std::filesystem::create_directory(file_);
  EXPECT_EQ(read_campaign_journal(file_, "v1.0", &key_).verdict, JournalRead::Verdict::unreadable);
  std::filesystem::remove(file_);

  std::ofstream(file_, std::ios::binary) << "garbage\n";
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
      {nullptr, "v1.0", nullptr, JournalRead::Verdict::ok, ""},
      {&key_, "v0.9", &key_, JournalRead::Verdict::refused, "written by Velmora v0.9"},
      {&key_, "v1.0", &other, JournalRead::Verdict::refused, "another key"},
      {&key_, "v1.0", nullptr, JournalRead::Verdict::refused, "another key"},
      {nullptr, "v1.0", &key_, JournalRead::Verdict::refused, "another key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    CampaignJournal(file_, c.written_by, c.written_with, options_, {row("10.0.0.1", CampaignState::waiting, 0)});
    JournalRead read = read_campaign_journal(file_, "v1.0", c.read_with);
    EXPECT_EQ(read.verdict, c.verdict);
    EXPECT_NE(read.message.find(c.says), std::string::npos) << read.message;
    EXPECT_EQ(read.rows.size(), c.verdict == JournalRead::Verdict::ok ? 1u : 0u);
  }
}

}  // namespace
}  // namespace velmora
