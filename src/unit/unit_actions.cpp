/*
 * Turns command words into typed actions, and actions into the jobs for one unit. A front end
 * finds an entry by its word, calls its parse to get a UnitActionRequest, may ask
 * needs_status_first whether the unit's status is missing, and then calls rule_of for the jobs, a
 * refusal or a notice. Parsing looks only at the arguments and throws ActionArgumentError; the
 * rules look at the unit and report through the returned UnitAction. The table is built at compile
 * time from the variant's alternatives.
 */
#include "unit/unit_actions.hpp"

#include <array>
#include <memory>

#include "unit/aes67_check.hpp"

namespace velmora {

UnitAction status_action() { return {{GetStatus{}}}; }
UnitAction lldp_action() { return {{GetLldp{}}}; }
UnitAction send_action(std::string text) {
  // Each call makes a new reply string, so two units given the same text do not share one.
  return {{SendCommand{std::move(text), std::make_shared<std::string>()}}};
}

UnitAction hdcp_action(const RUZEUnit& unit, HdcpChoice choice) {
  std::string type = unit.box_type();
  if (type != "TX" && type != "RX")
    return {{}, {}, ActionNotice{"Unable to determine unit type", "Unable to determine unit type, please get status first."}};
  UnitAction action;
  if (type == "TX")
    action.jobs.push_back(TxHdcp{choice == HdcpChoice::off ? HdcpMode::off : HdcpMode::on});
  else
    action.jobs.push_back(RxHdcp{choice});
  // Runs for both unit types. For a TX, automatic gives two jobs, TxHdcp on and then GetStatus; an
  // RX gets its RxHdcp with the choice unchanged, then GetStatus.
  if (choice == HdcpChoice::automatic) action.jobs.push_back(GetStatus{});
  return action;
}

UnitAction tx_action(const RUZEUnit& unit, bool enable) {
  if (unit.box_type() != "TX") return {{}, "No TX on Decoders"};
  return {{TxControl{enable}}};
}

UnitAction interleave_action(const RUZEUnit& unit, bool enable) {
  // An empty model does not match either, so a unit that has not reported its model gets the job.
  // InterleaveAction therefore declares StatusNeed::model, which lets a caller read the status
  // first.
  if (unit.model().find("R2600") != std::string::npos) return {{}, "No interleave control"};
  return {{InterleaveControl{enable}}};
}

std::optional<ActionNotice> aes67_check(const RUZEUnit& unit) {
  if (!unit.read([](const RUZEUnitData& d) { return d.aes67.empty(); })) return std::nullopt;
  return ActionNotice{"This unit is not reporting AES67 support. Please run get status first.",
                      "Unable to determine AES67, please get status first."};
}

UnitAction aes67_action(const RUZEUnit& unit, Aes67Settings settings) {
  // Checked here as well, so a caller that skipped aes67_check gets the same notice instead of a
  // job.
  if (auto notice = aes67_check(unit)) return {{}, {}, std::move(notice)};
  return {{Aes67Control{std::move(settings)}}};
}

bool lacks(const RUZEUnit& unit, StatusNeed needs) {
  // Type, model and AES67 state are all judged from this one copy of the unit's data.
  RUZEUnitData d = unit.snapshot();
  bool typed = d.box_type == "TX" || d.box_type == "RX";
  switch (needs) {
    case StatusNeed::type: return !typed;
    case StatusNeed::model: return d.model.empty();
    case StatusNeed::type_and_aes67: return !typed || d.aes67.empty();
    case StatusNeed::nothing: break;
  }
  return false;
}

namespace {

// `args` are the arguments after the addresses; `most` of them at most.
void check_count(const char* word, const std::vector<std::string>& args, std::size_t least, std::size_t most) {
  if (args.size() > most) throw ActionArgumentError(std::string(word) + ": too many arguments");
  if (args.size() < least) throw ActionArgumentError(std::string(word) + ": missing argument");
}

// The match is exact, so "ON" or an empty text throws; `what` names the action in the message.
bool on_off(const std::string& text, const char* what) {
  if (text == "on") return true;
  if (text == "off") return false;
  throw ActionArgumentError(std::string(what) + " takes on or off, not '" + text + "'");
}

}  // namespace

StatusAction StatusAction::parse(const std::vector<std::string>& args) {
  check_count(cli.word, args, 0, 0);
  return {};
}

LldpAction LldpAction::parse(const std::vector<std::string>& args) {
  check_count(cli.word, args, 0, 0);
  return {};
}

SendAction SendAction::parse(const std::vector<std::string>& args) {
  // The upper bound is the argument count itself, so only a missing argument can fail here. Extra
  // ones reach the next line, whose message explains the quoting.
  check_count(cli.word, args, 1, args.size());
  if (args.size() > 1) throw ActionArgumentError("send takes the command as one argument: quote it, as in send IP 'a b'");
  return {args[0]};
}

HdcpAction HdcpAction::parse(const std::vector<std::string>& args) {
  check_count(cli.word, args, 1, 1);
  auto mode = hdcp_mode_of(args[0]);
  if (!mode) throw ActionArgumentError("hdcp takes auto, on or off");
  return {*mode};
}

TxAction TxAction::parse(const std::vector<std::string>& args) {
  check_count(cli.word, args, 1, 1);
  return {on_off(args[0], cli.word)};
}

InterleaveAction InterleaveAction::parse(const std::vector<std::string>& args) {
  check_count(cli.word, args, 1, 1);
  return {on_off(args[0], cli.word)};
}

Aes67Action Aes67Action::parse(const std::vector<std::string>& args) {
  check_count(cli.word, args, 1, args.size());
  Aes67Settings settings;
  settings.enable = on_off(args[0], cli.word);
  // These defaults hold for both on and off unless an option below replaces them; a repeated
  // option keeps its last value.
  settings.port = "5004";
  settings.channels = "2";
  bool address_given = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Options come in pairs, and ++i below steps onto the value. With on --address A the size is
    // 3: i is 1, the value is read at 2, and the loop ends at 3. A trailing option without a value
    // stops here.
    if (i + 1 >= args.size()) throw ActionArgumentError(args[i] + " needs a value");
    if (args[i] == "--address") {
      settings.address = args[++i];
      address_given = true;
    } else if (args[i] == "--port") {
      settings.port = args[++i];
    } else if (args[i] == "--channels") {
      settings.channels = args[++i];
      if (settings.channels != "2" && settings.channels != "8")
        throw ActionArgumentError("--channels takes 2 or 8");
    } else {
      throw ActionArgumentError("unknown option '" + args[i] + "' for aes67");
    }
  }
  // Turning AES67 off needs no address. The settings as a whole are checked only after all options
  // are read, so the order of options does not matter.
  if (settings.enable && !address_given) throw ActionArgumentError("aes67 on needs --address");
  if (auto problem = aes67_settings_problem(settings)) throw ActionArgumentError(*problem);
  return {std::move(settings)};
}

UnitAction rule_of(const UnitActionRequest& action, const RUZEUnit& unit) {
  // The generic lambda is compiled for each alternative, so a new action type without a matching
  // rule does not build.
  return std::visit([&](const auto& a) { return a.rule(unit); }, action);
}

bool needs_status_first(const UnitActionRequest& action, const RUZEUnit& unit) {
  return std::visit([&](const auto& a) { return lacks(unit, a.needs); }, action);
}

namespace {

// Each parse returns its own type; this wrapper converts the result to the variant, so one
// function pointer type fits all table entries.
template <class A>
UnitActionRequest parse_as(const std::vector<std::string>& args) {
  return A::parse(args);
}

// The pointer only carries the variant's type, so that A... can be deduced; it is never read, and
// null is fine. The entries follow the order of the alternatives, so reordering the variant
// reorders the table.
template <class... A>
constexpr auto entries_of(std::variant<A...>*) {
  return std::array<UnitActionEntry, sizeof...(A)>{UnitActionEntry{A::cli, A::result, &parse_as<A>}...};
}

constexpr auto table = entries_of(static_cast<UnitActionRequest*>(nullptr));

}  // namespace

std::span<const UnitActionEntry> unit_action_table() { return table; }

const UnitActionEntry* find_unit_action(std::string_view word) {
  // The word must match in full. The returned pointer refers to the static table, so it stays
  // valid and the caller must not free it.
  for (const auto& entry : table)
    if (word == entry.cli.word) return &entry;
  return nullptr;
}

}  // namespace velmora
