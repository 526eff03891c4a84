// The rules of the unit actions, shared by the window and velmora-cli: for
// each kind of unit and each action, the jobs, the status refusal or the
// notice that ends the walk.
#include "unit/unit_actions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

// "name field": the job's name and what its payload holds.
std::string text_of(const UnitCommand& command) {
  return std::visit(
      [](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        std::string out = P::name;
        if constexpr (requires { p.mode; }) out += " " + p.mode;
        if constexpr (requires { p.enable; }) out += p.enable ? " on" : " off";
        if constexpr (requires { p.text; }) out += " " + p.text;
        if constexpr (requires { p.settings; }) out += " " + p.settings.address + ":" + p.settings.port;
        return out;
      },
      command);
}

UnitPtr unit(const std::string& box_type, const std::string& model = "", const std::string& aes67 = "") {
  RUZEUnitData d;
  d.box_type = box_type;
  d.model = model;
  d.aes67 = aes67;
  return make_unit(d);
}

struct Case {
  const char* what;
  UnitPtr unit;
  std::function<UnitAction(const RUZEUnit&)> rule;
  std::vector<std::string> jobs;
  std::string refusal;
  std::string notice;  // the notice's caption
};

TEST(UnitActions, JobsRefusalsAndNoticesPerUnitAndAction) {
  const std::string unknown_type = "Unable to determine unit type, please get status first.";
  const std::string no_aes67 = "Unable to determine AES67, please get status first.";
  auto hdcp = [](HdcpChoice c) { return [c](const RUZEUnit& u) { return hdcp_action(u, c); }; };
  auto tx = [](bool on) { return [on](const RUZEUnit& u) { return tx_action(u, on); }; };
  auto interleave = [](bool on) { return [on](const RUZEUnit& u) { return interleave_action(u, on); }; };
  auto aes67 = [](const RUZEUnit& u) { return aes67_action(u, Aes67Settings{true, "239.1.2.3", "5004", "2"}); };
  const Case cases[] = {
      {"hdcp auto on an encoder turns it on", unit("TX"), hdcp(HdcpChoice::automatic), {"tx_hdcp on", "get_status"}},
      {"hdcp auto on a decoder", unit("RX"), hdcp(HdcpChoice::automatic), {"rx_hdcp auto", "get_status"}},
      {"hdcp on, encoder", unit("TX"), hdcp(HdcpChoice::on), {"tx_hdcp on"}},
      {"hdcp off, decoder", unit("RX"), hdcp(HdcpChoice::off), {"rx_hdcp off"}},
      {"hdcp on a unit of unknown type", unit(""), hdcp(HdcpChoice::on), {}, "", unknown_type},
      {"tx on an encoder", unit("TX"), tx(true), {"tx_control on"}},
      {"tx on a decoder", unit("RX"), tx(false), {}, "No TX on Decoders"},
      {"tx on a unit of unknown type", unit(""), tx(true), {}, "No TX on Decoders"},
      {"interleave on an R2600", unit("RX", "R2600 Decoder"), interleave(true), {}, "No interleave control"},
      {"interleave elsewhere", unit("TX", "R2400 Ezodizi"), interleave(false), {"interleave_control off"}},
      {"interleave on a unit of unknown model", unit(""), interleave(true), {"interleave_control on"}},
      {"aes67 on a unit that reports it", unit("RX", "", "0"), aes67, {"aes67_control 239.1.2.3:5004"}},
      {"aes67 on a unit that does not", unit("RX"), aes67, {}, "", no_aes67},
      {"status", unit(""), [](const RUZEUnit&) { return status_action(); }, {"get_status"}},
      {"send", unit(""), [](const RUZEUnit&) { return send_action("hello"); }, {"send_command hello"}},
  };
  for (const auto& c : cases) {
    UnitAction action = c.rule(*c.unit);
    std::vector<std::string> jobs;
    for (const auto& j : action.jobs) jobs.push_back(text_of(j));
    EXPECT_EQ(jobs, c.jobs) << c.what;
    EXPECT_EQ(action.refusal, c.refusal) << c.what;
    EXPECT_EQ(action.notice ? action.notice->caption : "", c.notice) << c.what;
  }
  EXPECT_EQ(aes67_check(*unit("RX")), (ActionNotice{"This unit is not reporting AES67 support. Please run get status first.", no_aes67}));
  EXPECT_FALSE(aes67_check(*unit("RX", "", "1")));
}

}  // namespace
}  // namespace velmora
