// The settings reader takes a quick route for the usual layout of the file and
// the full parse for anything else; both must read the same settings.
#include <gtest/gtest.h>

#include "core/fernet.hpp"
#include "core/preferences.hpp"

namespace velmora {
namespace {

std::string unit_text(const std::string& name, const std::string& mac) {
  RUZEUnitData u;
  u.arrival_time = *LocalDateTime::parse_iso("2026-01-02T03:04:05.000006");
  u.name = name;
  u.mac_address = mac;
  u.get_status.set("NAME", name);
  u.get_status.set("Q", "say \"hi\"\\\n");
  return u.to_json();
}

TEST(PreferencesRead, LayoutsOfOneContentReadAlike) {
  Preferences base;
  base.cipher = std::make_shared<const Fernet>(Fernet::generate_key());
  Preferences p = base;
  p.main_list.push_back(RUZEUnitData::from_json(unit_text("Caf\xc3\xa9 \xf0\x9f\x93\xba", "02:00:0a:80:11:22")));
  // Enough units that large lists are read in parts.
  for (int i = 0; i < 600; ++i) p.main_list.push_back(RUZEUnitData::from_json(unit_text("U" + std::to_string(i), "")));
  p.ruze_api_port = "50002";
  p.last_filter = "N1000";
  const std::string usual = p.to_json();

  // The same settings with main_list last, compact, and repeated.
  auto units_json = [&] {
    std::string out = "[";
    for (std::size_t i = 0; i < p.main_list.size(); ++i) {
      std::string text = p.main_list[i].to_json(), quoted = "\"";
      for (char c : text) quoted += c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : c == '\n' ? std::string("\\n") : std::string(1, c);
      out += (i ? "," : "") + quoted + "\"";
    }
    return out + "]";
  }();
  const std::string layouts[] = {
      usual,
      R"({"ruze_api_port": "50002", "last_filter": "N1000", "main_list": )" + units_json + "}",
      R"({"main_list": [], "ruze_api_port": "50002", "last_filter": "N1000", "main_list": )" + units_json + "}",
      "\r\n" + usual + "\r\n",
  };
  for (const auto& text : layouts) {
    SCOPED_TRACE(text.substr(0, 60));
    Preferences read = Preferences::from_json(text, base);
    read.ruze_password = p.ruze_password;
    EXPECT_EQ(read.to_json(), usual);
  }
  // A defect inside a unit's text is refused whatever the layout.
  std::string broken = usual;
  broken.replace(broken.find("\\\"name\\\""), 8, "\\\"nome\\\"");
  EXPECT_THROW(Preferences::from_json(broken, base), std::runtime_error);
  std::string late = usual;  // the same defect in the last unit
  late.replace(late.rfind("\\\"name\\\""), 8, "\\\"nome\\\"");
  EXPECT_THROW(Preferences::from_json(late, base), std::runtime_error);
}

}  // namespace
}  // namespace velmora
