// The one-pass reader of a unit's escaped text must either give up or give
// exactly what decoding the string and reading it the long way gives; and it
// must not give up on the stored form we write ourselves.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/escaped_unit_reader.hpp"
#include "core/json_text.hpp"
#include "core/ruze_unit.hpp"

namespace velmora {
namespace {

// The text as it stands inside the configuration file's main_list string.
std::string escaped(std::string_view text) {
  std::string out;
  json_text::append_string(out, text);
  return out.substr(1, out.size() - 2);
}

struct Case {
  std::string text;
  bool quick;  // whether the one-pass reader is expected to take it
};

TEST(EscapedUnitReader, GivesUpOrAgreesWithTheLongWay) {
  RUZEUnitData rich;
  rich.arrival_time = LocalDateTime{2024, 3, 1, 10, 20, 30, 123456};
  rich.name = "Salle de r\xc3\xa9union \xf0\x9f\x93\xba \"A\" \\ / tab\there";
  rich.raw_netlinx = "ONLINE\n10.0.0.1\n5\n1\n";
  rich.status = std::string("nul\0 bell\x07 del\x7f", 14);
  rich.get_status.set("NAME", "a \"quoted\" \\ name");
  rich.get_status.set("", "empty key");
  rich.lldp.set("sysdescr", "Switch OS \"stable\"");
  rich.playlistmodes = {TextMap{}, TextMap{}};
  rich.playlistmodes[1].set("mode", "loop");
  rich.file_types = {"jpg", "", "png"};

  const std::string time = R"("arrival_time": "2024-03-01T10:20:30", )";
  const Case cases[] = {
      {rich.to_json(), false},  // a NUL in a text is left to the long way
      {[&] {
         RUZEUnitData u = rich;
         u.status = "ok";
         return u.to_json();
       }(),
       true},
      {R"({)" + time + R"("name":"x","lldp":{},"file_types":[],"playlistmodes":[]})", true},
      {R"({)" + time + R"("name": "a", "name": "b", "get_status": {"A": "1", "B": "2", "A": "3"}})", true},
      {R"({)" + time + R"("get_status": {"A": "1"}, "get_status": {"B": "2"}})", true},
      {R"({)" + time + R"("name": "\/slash\u00e9\ud83d\udcfa\b\f\r"})", true},
      {R"({)" + time + R"("name": 5, "name": "last"})", false},
      {R"({)" + time + R"("name": "x", "colour": "red"})", false},
      {R"({)" + time + R"("name": 5})", false},
      {R"({)" + time + R"("get_status": {"a": 1}})", false},
      {R"({)" + time + R"("get_status": []})", false},
      {R"({)" + time + R"("playlistmodes": [{"a": "b"}, "c"]})", false},
      {R"({)" + time + R"("file_types": ["a", null]})", false},
      {R"({)" + time + R"("name": "x"} trailing)", false},
      {R"({)" + time + R"("name": "x",})", false},
      {R"({)" + time + R"("name": "\udc00"})", false},
      {R"({)" + time + R"("name": "\ud800x"})", false},
      {R"({)" + time + R"("name": "\x"})", false},
      {R"({"arrival_time": 5})", false},
      {R"(["name"])", false},
      {"{\"name\": \"a\nb\"}", false},  // a raw line break inside a text
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RUZEUnitData quick;
    const bool took = read_escaped_unit(escaped(c.text), quick);
    EXPECT_EQ(took, c.quick);
    if (!took) continue;
    EXPECT_EQ(quick, RUZEUnitData::from_json(c.text));
  }
}

TEST(EscapedUnitReader, LeavesOtherEscapesOfTheOuterStringToTheLongWay) {
  // Another writer may escape the inner quotes as \u0022; the long way reads
  // that, the one-pass reader gives up rather than guess.
  const std::string outer = R"({\u0022name\u0022: \u0022x\u0022})";
  RUZEUnitData quick;
  EXPECT_FALSE(read_escaped_unit(outer, quick));
  EXPECT_FALSE(read_escaped_unit(R"({\"name\": \"x\"})" "\x01", quick));
  EXPECT_FALSE(read_escaped_unit(R"({\"name\": \"x)", quick));  // cut short
  EXPECT_FALSE(read_escaped_unit(R"({\"name\": \"a"b\"})", quick));  // a quote that ends the outer string
}

TEST(EscapedUnitReader, StopsAtTheQuoteThatEndsTheOuterString) {
  const std::string list = R"(["{\"name\": \"a\\\"\"}", "{\"name\": \"b\"}"])";
  RUZEUnitData first, second;
  const std::size_t end = read_escaped_unit(list, 2, first);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(list.substr(end, 4), "\", \"");
  EXPECT_EQ(first.name, "a\"");
  EXPECT_EQ(read_escaped_unit(list, end + 4, second), list.size() - 2);
  EXPECT_EQ(second.name, "b");
}

}  // namespace
}  // namespace velmora
