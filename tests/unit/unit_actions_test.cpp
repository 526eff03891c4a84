// The unit actions, shared by the window and velmora-cli: for each kind of
// unit and each action, the jobs, the status refusal or the notice that ends
// the walk; every descriptor complete (command-line form, parser, a handler
// and an activity text for each of its jobs).
#include "unit/unit_actions.hpp"

#include "unit/api_actions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

// "name field": the job's name and what its payload holds.
std::string text_of(const UnitCommand& command) {
  // Each requires test asks whether the payload has that member, so one lambda serves all job
  // types: RxHdcp with the automatic mode gives "rx_hdcp auto", and a job without these members
  // gives its name alone. Aes67Control keeps enable inside settings, so its text has the address
  // and port but no on or off.
  return std::visit(
      [](const auto& p) -> std::string {
        using P = std::decay_t<decltype(p)>;
        std::string out = P::name;
        if constexpr (requires { p.mode; }) out += std::string(" ") + hdcp_word(p.mode);
        if constexpr (requires { p.enable; }) out += p.enable ? " on" : " off";
        if constexpr (requires { p.text; }) out += " " + p.text;
        if constexpr (requires { p.settings; }) out += " " + p.settings.address + ":" + p.settings.port;
        return out;
      },
      command);
}

// An argument left empty stands for something the unit has not reported yet, which is what the
// status-first rules look for.
UnitPtr unit(const std::string& box_type, const std::string& model = "", const std::string& aes67 = "") {
  RUZEUnitData d;
  d.box_type = box_type;
  d.model = model;
  d.aes67 = aes67;
  return make_unit(d);
}

// Fields left out at the end of a row are empty, so a row that lists only jobs also requires that
// there is neither a refusal nor a notice.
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
  // Each of these binds the choice and returns a rule that still takes the unit, so the table can
  // pair any choice with any unit and the loop calls them all alike.
  auto hdcp = [](HdcpChoice c) { return [c](const RUZEUnit& u) { return hdcp_action(u, c); }; };
  auto tx = [](bool on) { return [on](const RUZEUnit& u) { return tx_action(u, on); }; };
  auto interleave = [](bool on) { return [on](const RUZEUnit& u) { return interleave_action(u, on); }; };
  auto aes67 = [](const RUZEUnit& u) { return aes67_action(u, Aes67Settings{true, "239.1.2.3", "5004", "2"}); };
  // The same gap in knowledge ends differently by action: with no box type, HDCP gives a notice
  // asking for the status, TX is refused as on a decoder, and interleave goes ahead because only
  // the R2600 model is turned away. HDCP auto also queues a get_status after its change, which
  // plain on and off do not.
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
  // Together with the table's "0" row this shows that only an empty value counts as not reporting
  // AES67; "0" and "1" both pass.
  EXPECT_FALSE(aes67_check(*unit("RX", "", "1")));
}

TEST(UnitActions, EveryActionHasItsCommandLineFormAndParser) {
  std::set<std::string> words;
  // Tying the table's size to the number of request types makes a new variant alternative fail
  // here until it has a row of its own.
  ASSERT_EQ(unit_action_table().size(), std::variant_size_v<UnitActionRequest>);
  for (const auto& entry : unit_action_table()) {
    const std::string word = entry.cli.word;
    // insert reports false in second when the word is already in the set, which catches two
    // actions sharing one command word.
    EXPECT_TRUE(words.insert(word).second) << word << " twice";
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the usage text begins with the word and a space.
    EXPECT_EQ(std::string(entry.cli.usage).rfind(word + " ", 0), 0u) << word;
    EXPECT_NE(std::string(entry.cli.help), "") << word;
    // Comparing addresses checks that the lookup returns this very row, not merely one with an
    // equal word.
    EXPECT_EQ(find_unit_action(word), &entry) << word;
    ASSERT_NE(entry.parse, nullptr) << word;
  }
  EXPECT_EQ(find_unit_action("netlinx"), nullptr);
}

TEST(UnitActions, ArgumentsMakeTheActionOrSayWhyNot) {
  struct Case {
    const char* word;
    std::vector<std::string> args;
    std::vector<std::string> jobs;  // on a decoder that reports AES67
    std::string error;
  };
  // "tx on" parses without error yet yields no jobs, because the refusal on a decoder comes from
  // the rule and not from the parser. The aes67 rows show the defaults: without a port option it
  // becomes 5004, and "off" needs no address, hence ":5004".
  const Case cases[] = {
      {"status", {}, {"get_status"}},
      {"lldp", {}, {"lldp"}},
      {"send", {"getStatus"}, {"send_command getStatus"}},
      {"hdcp", {"auto"}, {"rx_hdcp auto", "get_status"}},
      {"hdcp", {"off"}, {"rx_hdcp off"}},
      {"tx", {"on"}, {}},
      {"interleave", {"off"}, {"interleave_control off"}},
      {"aes67", {"on", "--address", "239.1.2.3", "--channels", "8"}, {"aes67_control 239.1.2.3:5004"}},
      {"aes67", {"off"}, {"aes67_control :5004"}},
      {"status", {"x"}, {}, "status: too many arguments"},
      {"hdcp", {}, {}, "hdcp: missing argument"},
      {"hdcp", {"on", "off"}, {}, "hdcp: too many arguments"},
      {"hdcp", {"maybe"}, {}, "hdcp takes auto, on or off"},
      {"tx", {"yes"}, {}, "tx takes on or off, not 'yes'"},
      {"send", {"a", "b"}, {}, "send takes the command as one argument: quote it, as in send IP 'a b'"},
      {"aes67", {"on"}, {}, "aes67 on needs --address"},
      {"aes67", {"on", "--address"}, {}, "--address needs a value"},
      {"aes67", {"on", "--address", "239.1.2.3", "--channels", "4"}, {}, "--channels takes 2 or 8"},
      {"aes67", {"off", "--mode", "x"}, {}, "unknown option '--mode' for aes67"},
  };
  UnitPtr decoder = unit("RX", "N2300 Decoder", "1");
  for (const auto& c : cases) {
    const std::string what = std::string(c.word) + " " + std::to_string(c.args.size());
    try {
      UnitActionRequest action = find_unit_action(c.word)->parse(c.args);
      // Reaching this line means the parser accepted the arguments, so a row that expects an error
      // fails here; a row that expects none fails in the catch if the parser throws.
      EXPECT_EQ(c.error, "") << what;
      std::vector<std::string> jobs;
      // Parsing knows nothing of the unit; rule_of applies the parsed request to the decoder, and
      // only then are there jobs to compare.
      for (const auto& j : rule_of(action, *decoder).jobs) jobs.push_back(text_of(j));
      EXPECT_EQ(jobs, c.jobs) << what;
    } catch (const ActionArgumentError& e) {
      EXPECT_EQ(e.what(), c.error) << what;
    }
  }
}

TEST(UnitActions, StatusFirstOnlyWhereTheRuleReadsWhatTheUnitHasNotReported) {
  struct Case {
    UnitActionRequest action;
    UnitPtr unit;
    bool first;
  };
  // Each rule depends on one field: HDCP and TX on the box type, interleave on the model, AES67 on
  // its own value. So interleave needs a status first on an RX without a model, but not on a unit
  // whose model is known and whose type is not.
  const Case cases[] = {
      {StatusAction{}, unit(""), false},       {SendAction{"x"}, unit(""), false},
      {HdcpAction{}, unit(""), true},          {HdcpAction{}, unit("TX"), false},
      {TxAction{true}, unit(""), true},        {InterleaveAction{true}, unit("RX"), true},
      {InterleaveAction{true}, unit("", "R2600 Decoder"), false},
      {Aes67Action{}, unit("RX"), true},       {Aes67Action{}, unit("RX", "", "0"), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(needs_status_first(cases[i].action, *cases[i].unit), cases[i].first) << "case " << i;
}

// Every job of this subsystem has a handler, and its activity text is the
// bytes its handler sends (the AES67 settings said in words).
TEST(UnitCommands, EveryJobHasAHandlerAndShowsWhatItSends) {
  CommandJobTable table;
  add_command_handlers(table);
  // Aes67Control appears twice because its enabled and disabled forms are checked in different
  // ways. A job type added to UnitCommand needs a sample here, or the count at the end falls
  // short.
  const UnitCommand samples[] = {GetStatus{},
                                 GetLldp{},
                                 RxHdcp{HdcpMode::automatic},
                                 TxHdcp{HdcpMode::off},
                                 TxControl{true},
                                 InterleaveControl{false},
                                 Aes67Control{{true, "239.1.2.3", "5004", "2"}},
                                 Aes67Control{{false}},
                                 SendCommand{"setSettings:osd:on", nullptr}};
  std::set<std::string> seen;
  for (const auto& sample : samples) {
    std::visit(
        [&](const auto& p) {
          using P = std::decay_t<decltype(p)>;
          seen.insert(P::name);
          EXPECT_TRUE(table.knows<P>()) << P::name;
          const std::string shown = command_activity_text(p);
          EXPECT_NE(shown, "") << P::name;
          // Aes67Control's bytes takes an argument, so the call without one does not compile for
          // it and the other branch is chosen. Being if constexpr, it also keeps p.settings from
          // being compiled for jobs that have no such member.
          if constexpr (requires { p.bytes(); }) {
            // The shown text leaves out the closing carriage return, so it is added back only when
            // the sent bytes have one; the rest must match byte for byte.
            EXPECT_EQ(shown + (p.bytes().ends_with('\r') ? "\r" : ""), p.bytes()) << P::name;
          } else if (!p.settings.enable) {
            EXPECT_EQ(shown + "\r", p.bytes(false));
          }
        },
        sample);
  }
  // The set holds names, so the nine samples count as eight because the two AES67 ones share a
  // name; the result must equal the number of job types.
  EXPECT_EQ(seen.size(), std::variant_size_v<UnitCommand>);
  // The loop makes only the general checks on the enabled form, since its text is a description
  // and not the bytes sent, so the exact wording is checked here.
  EXPECT_EQ(command_activity_text(Aes67Control{{true, "239.1.2.3", "5004", "2"}}),
            "aes67 on, address 239.1.2.3, port 5004, channels 2");
}

}  // namespace
}  // namespace velmora
