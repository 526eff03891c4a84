// The campaign report as a spreadsheet and a script read it: CSV with a
// byte-order mark, quoting and no formulas out of unit texts; JSON with the
// fixed keys; the form chosen by the file name; a folder that cannot be
// written is said, not thrown past.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/campaign_report.hpp"
#include "support/test_support.hpp"

namespace velmora {
namespace {

std::vector<CampaignUnit> sample_rows() {
  CampaignUnit a;
  a.name = "Lobby, \"east\"";
  a.ip = "10.0.0.1";
  a.mac = "00:11:22:33:44:55";
  a.model = "N2212";
  a.version_before = "1.0";
  a.release = "N2212_2.0";
  a.version_after = "2.0";
  a.started = "2026-01-02T03:04:05";
  a.ended = "2026-01-02T03:09:05";
  a.attempts = 2;
  a.state = CampaignState::complete;
  a.text = "Upgrade Complete";
  CampaignUnit b;
  b.name = "=HYPERLINK(\"x\")";
  b.ip = "10.0.0.2";
  b.state = CampaignState::downloading;  // still open at the end: failed
  b.text = "Timed out";
  b.attempts = 1;
  return {a, b};
}

TEST(CampaignReport, CsvOpensInASpreadsheetAsWritten) {
  const std::string csv = campaign_report_csv(sample_rows());
  EXPECT_EQ(csv,
            "\xEF\xBB\xBF"
            "name,ip,mac,model,version_before,release,version_after,started,ended,attempts,outcome,text\r\n"
            "\"Lobby, \"\"east\"\"\",10.0.0.1,00:11:22:33:44:55,N2212,1.0,N2212_2.0,2.0,2026-01-02T03:04:05,"
            "2026-01-02T03:09:05,2,complete,Upgrade Complete\r\n"
            "\"'=HYPERLINK(\"\"x\"\")\",10.0.0.2,,,,,,,,1,failed,Timed out\r\n");
}

TEST(CampaignReport, JsonHasTheFixedKeysInOrder) {
  auto doc = nlohmann::ordered_json::parse(campaign_report_json(sample_rows()));
  ASSERT_EQ(doc.size(), 2u);
  std::vector<std::string> keys;
  for (auto it = doc[0].begin(); it != doc[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "ip", "mac", "model", "version_before", "release", "version_after",
                                            "started", "ended", "attempts", "outcome", "text"}));
  EXPECT_EQ(doc[0]["attempts"], 2);
  EXPECT_EQ(doc[0]["name"], "Lobby, \"east\"");
  EXPECT_EQ(doc[1]["outcome"], "failed");
}

TEST(CampaignReport, TheFileNameChoosesTheFormAndAnUnwritableFolderIsSaid) {
  testing::TempHome home;
  const auto folder = home.path() / "out";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(write_campaign_report(sample_rows(), folder / "r.JSON"), "");
  EXPECT_EQ(testing::read_file(folder / "r.JSON").front(), '[');
  EXPECT_EQ(write_campaign_report(sample_rows(), folder / "r.txt"), "");
  EXPECT_EQ(testing::read_file(folder / "r.txt").substr(0, 3), "\xEF\xBB\xBF");

  // A file where the reports folder should be.
  const auto program = home.path() / "program";
  std::filesystem::create_directories(program);
  std::ofstream(program / "reports") << "x";
  EXPECT_NE(check_report_folder(program / "reports"), "");
  EXPECT_THROW(write_default_campaign_report(sample_rows(), program), std::runtime_error);
  EXPECT_NE(write_campaign_report(sample_rows(), program / "reports" / "r.csv"), "");

  auto written = write_default_campaign_report(sample_rows(), folder);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].parent_path(), folder / "reports");
  EXPECT_EQ(written[1].extension(), ".json");
}

}  // namespace
}  // namespace velmora
