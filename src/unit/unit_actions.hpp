#pragma once
// The unit actions of the command port, each described once for the window
// and the command line: its typed choice (the payload the user picks), its
// rule (for one unit: which command-port jobs to queue, or why the unit is
// refused), whether the rule needs the unit's status first, and its command
// line (word, usage and help lines, argument parser, what its result line
// carries). The command line's parser and --help, and the walk over the
// units (app/unit_action_walk.hpp), come from the table below; the jobs'
// bytes, texts and handlers are in unit/command_jobs.hpp.
//
// A refusal either becomes the unit's status text (and the walk over the
// selected units goes on) or is a notice for the user that ends the walk;
// jobs queued for earlier units stay.
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ruze_unit.hpp"
#include "unit/command_jobs.hpp"

namespace velmora {

// Shown to the user in a box; ends the walk.
struct ActionNotice {
  std::string message;
  std::string caption;
  bool operator==(const ActionNotice&) const = default;
};

struct UnitAction {
  std::vector<UnitCommand> jobs;
  std::string refusal;                 // the unit's new status text, when not empty
  std::optional<ActionNotice> notice;  // ends the walk
};

using HdcpChoice = HdcpMode;

// The rules, one per action.
UnitAction status_action();
UnitAction lldp_action();
// The job keeps a place for the unit's reply.
UnitAction send_action(std::string text);
// Encoders and decoders only (a unit of unknown type ends the walk). Encoders
// have no automatic mode: "auto" turns them on, and asks for their status.
UnitAction hdcp_action(const RUZEUnit& unit, HdcpChoice choice);
// Encoders only; decoders (and units of unknown type) are refused.
UnitAction tx_action(const RUZEUnit& unit, bool enable);
// Every unit except the R2600 models.
UnitAction interleave_action(const RUZEUnit& unit, bool enable);
// Before the settings are asked for: a unit that has not reported its AES67
// state ends the walk.
std::optional<ActionNotice> aes67_check(const RUZEUnit& unit);
UnitAction aes67_action(const RUZEUnit& unit, Aes67Settings settings);

// True when the unit has not reported what `needs` asks for: a front end that
// may act on a unit the table has never read (the command line) reads its
// status first and then applies the rule, instead of guessing.
enum class StatusNeed { nothing, type, model, type_and_aes67 };
bool lacks(const RUZEUnit& unit, StatusNeed needs);

// What a command line's result line carries besides the status text.
enum class ActionResult { none, status_fields, lldp_fields, reply };

// An action's command-line form.
struct ActionCli {
  const char* word;   // the command's first word
  const char* usage;  // the form, as --help shows it
  const char* help;   // what it does; lines separated by '\n'
  bool reads_table;   // takes --all / --model instead of addresses
  bool text_last;     // its last argument is free text, whatever it looks like
};

// Command-line arguments that do not make the action (a usage fault).
class ActionArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The descriptors. Each: `cli`, `result`, `needs` (what its rule reads from
// the unit's status), `parse` (the arguments after the addresses) and `rule`.
struct StatusAction {
  static constexpr ActionCli cli{"status", "status IP... | --all | --model TEXT [--json]",
                                 "read units' status (--all: every unit of the table;\n--model: the table's units whose "
                                 "model or serial\nnumber begins with TEXT)",
                                 true, false};
  static constexpr ActionResult result = ActionResult::status_fields;
  static constexpr StatusNeed needs = StatusNeed::nothing;
  static StatusAction parse(const std::vector<std::string>& args);
  UnitAction rule(const RUZEUnit&) const { return status_action(); }
};
struct LldpAction {
  static constexpr ActionCli cli{"lldp", "lldp IP... | --all | --model TEXT [--json]", "read units' LLDP neighbours",
                                 true, false};
  static constexpr ActionResult result = ActionResult::lldp_fields;
  static constexpr StatusNeed needs = StatusNeed::nothing;
  static LldpAction parse(const std::vector<std::string>& args);
  UnitAction rule(const RUZEUnit&) const { return lldp_action(); }
};
struct SendAction {
  static constexpr ActionCli cli{"send", "send IP... [--json] TEXT", "send a command to units (quote TEXT)", false,
                                 true};
  static constexpr ActionResult result = ActionResult::reply;
  static constexpr StatusNeed needs = StatusNeed::nothing;
  std::string text;
  static SendAction parse(const std::vector<std::string>& args);
  UnitAction rule(const RUZEUnit&) const { return send_action(text); }
};
struct HdcpAction {
  static constexpr ActionCli cli{"hdcp", "hdcp IP... auto|on|off [--json]", "set HDCP", false, false};
  static constexpr ActionResult result = ActionResult::none;
  static constexpr StatusNeed needs = StatusNeed::type;
  HdcpChoice choice = HdcpChoice::automatic;
  static HdcpAction parse(const std::vector<std::string>& args);
  UnitAction rule(const RUZEUnit& unit) const { return hdcp_action(unit, choice); }
};
struct TxAction {
  static constexpr ActionCli cli{"tx", "tx IP... on|off [--json]", "switch encoders' transmitters", false, false};
  static constexpr ActionResult result = ActionResult::none;
  static constexpr StatusNeed needs = StatusNeed::type;
  bool enable = false;
  static TxAction parse(const std::vector<std::string>& args);
  UnitAction rule(const RUZEUnit& unit) const { return tx_action(unit, enable); }
};
struct InterleaveAction {
  static constexpr ActionCli cli{"interleave", "interleave IP... on|off [--json]", "switch multicast interleaving",
                                 false, false};
  static constexpr ActionResult result = ActionResult::none;
  static constexpr StatusNeed needs = StatusNeed::model;
  bool enable = false;
  static InterleaveAction parse(const std::vector<std::string>& args);
  UnitAction rule(const RUZEUnit& unit) const { return interleave_action(unit, enable); }
};
struct Aes67Action {
  static constexpr ActionCli cli{"aes67", "aes67 IP... on|off [--address A --port P --channels 2|8] [--json]",
                                 "configure AES67 audio (on needs --address)\n(with several units: a closing line "
                                 "counts the\nfinal status texts and gives the time taken)",
                                 false, false};
  static constexpr ActionResult result = ActionResult::none;
  static constexpr StatusNeed needs = StatusNeed::type_and_aes67;
  Aes67Settings settings;
  static Aes67Action parse(const std::vector<std::string>& args);
  UnitAction rule(const RUZEUnit& unit) const { return aes67_action(unit, settings); }
};

// One action with its choice, as a front end hands it to the walk. Every
// alternative is a descriptor above; the table below has one entry each.
using UnitActionRequest =
    std::variant<StatusAction, LldpAction, SendAction, HdcpAction, TxAction, InterleaveAction, Aes67Action>;

UnitAction rule_of(const UnitActionRequest& action, const RUZEUnit& unit);
bool needs_status_first(const UnitActionRequest& action, const RUZEUnit& unit);

// The table the command line is written from, in --help order.
struct UnitActionEntry {
  ActionCli cli;
  ActionResult result;
  // Throws ActionArgumentError with the text the user sees.
  UnitActionRequest (*parse)(const std::vector<std::string>& args);
};
std::span<const UnitActionEntry> unit_action_table();
// The entry whose word is `word`, or null.
const UnitActionEntry* find_unit_action(std::string_view word);

}  // namespace velmora
