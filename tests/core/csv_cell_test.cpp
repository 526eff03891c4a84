// CSV cells as spreadsheets in any locale read them: one cell stays one
// cell whichever list separator the locale uses, and none becomes a formula.
#include <gtest/gtest.h>

#include "core/csv_cell.hpp"

namespace velmora {
namespace {

TEST(CsvCell, SeparatorsOfEveryLocaleQuotesBreaksAndFormulas) {
  struct Case {
    std::string text, cell;
  };
  const Case cases[] = {
      {"Lobby TX", "Lobby TX"},
      {"", ""},
      {"x;=cmd|' /C calc'!A0", "\"x;=cmd|' /C calc'!A0\""},  // ';' locales split here
      {"a,b", "\"a,b\""},
      {"a\tb", "\"a\tb\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"line\nfeed", "\"line\nfeed\""},
      {" edge", "\" edge\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"=a;b", "\"'=a;b\""},
      {"1.2.3 =x", "1.2.3 =x"},
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;
}

}  // namespace
}  // namespace velmora
