// The commissioning report in its three forms: a hostile unit name stays
// text in the page, the cell and the JSON line; the page needs nothing from
// outside; every JSON line parses on its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "app/site_report.hpp"

using namespace velmora;

// Puts one planned unit that was found and one that was not through compare_site, then renders the
// same SiteReport as page, CSV and JSON lines and searches each text. The scanned unit shares the
// first planned MAC, so the two meet in one row that shows their differences; the second planned
// unit has no counterpart and becomes the missing row.
TEST(SiteReport, HostileTextsStayTextInEveryForm) {
  SiteUnit planned;
  planned.mac = "02:00:00:00:00:01";
  planned.name = "<script>alert(1)</script>";
  planned.firmware = "2.7.0";
  planned.settings[SiteSetting::hdcp] = "on";
  SiteUnit gone;
  gone.serial = "N2412-0009";
  gone.name = "=cmd|' /C calc'!A0;x";
  SiteFile file{"Hotel <A&B>", "2026-12-18T12:00:00+01:00", {planned, gone}};

  RUZEUnitData unit;
  unit.mac_address = "02:00:00:00:00:01";
  unit.name = "<script>alert(1)</script>\x1b[2J";
  unit.software_version = "2.6.1";
  // The HDCP state is read from this key: the plan's on against this off gives the "HDCP: on ->
  // off" expected in the page.
  unit.get_status.set("FCPC", "off");
  std::vector<RUZEUnitData> units{unit};
  const SiteComparison comparison = compare_site(file, units);
  const SiteReport report{file, units, comparison, "2026-12-18T13:00:00+01:00"};

  const std::string page = site_report_html(report);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);  // nothing fetched when it opens
  EXPECT_NE(page.find("Hotel &lt;A&amp;B&gt;"), std::string::npos);
  EXPECT_NE(page.find("HDCP: on -&gt; off"), std::string::npos);
  EXPECT_NE(page.find("older than the file&#x27;s"), std::string::npos);
  EXPECT_NE(page.find("<tr class=\"error\"><td class=\"check\">missing"), std::string::npos);

  const std::string csv = site_report_csv(report);
  // The leading = gets an apostrophe so that a spreadsheet takes the cell as text, and the quotes
  // keep its ; from splitting it.
  EXPECT_NE(csv.find("\"'=cmd|' /C calc'!A0;x\""), std::string::npos) << csv;

  std::istringstream lines(site_report_jsonl(report));
  std::string line;
  std::vector<nlohmann::json> rows;
  while (std::getline(lines, line)) rows.push_back(nlohmann::json::parse(line));
  // Fatal on a wrong count, since the checks below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["drift"], "differs");
  EXPECT_EQ(rows[0]["firmware"], "older");
  EXPECT_EQ(rows[0]["settings"][0]["setting"], "hdcp");
  EXPECT_EQ(rows[0]["settings"][0]["unit"], "off");
  EXPECT_EQ(rows[1]["drift"], "missing");
  EXPECT_EQ(rows[1]["level"], "error");
  EXPECT_TRUE(rows[1]["matched_by"].is_null());
}
