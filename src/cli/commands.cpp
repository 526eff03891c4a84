#include "cli/commands.hpp"

#include <iostream>

#include "cli/config_commands.hpp"
#include "cli/discover_command.hpp"
#include "cli/firmware_commands.hpp"
#include "cli/localplay_commands.hpp"
#include "cli/unit_commands.hpp"
#include "cli/usage.hpp"
#include "cli/web_commands.hpp"

namespace velmora::cli {

const char* const usage_text =
    "usage: velmora-cli COMMAND [ARGS]\n"
    "\n"
    "  units [--json]                     the saved unit table\n"
    "  config show                        every setting (passwords as (set)/(empty))\n"
    "  config get KEY                     one setting (passwords in plain text)\n"
    "  config set KEY VALUE               change one setting and save\n"
    "  config set ruze_password|netlinx_password\n"
    "                                     read the password from standard input\n"
    "  discover [--interface NAME] [--address IP | --range START END]\n"
    "           [--listen SECONDS] [--json | --jsonl] [--yes]\n"
    "                                     search for units and print the table\n"
    "                                     (--jsonl: each unit found, a line as it is found)\n"
    "                                     (--yes: a range larger than a /16)\n"
    "  status IP... | --all               read units' status (--all: every unit of the table)\n"
    "  lldp IP... | --all                 read units' LLDP neighbours\n"
    "  send IP... TEXT                    send a command to units (quote TEXT)\n"
    "  hdcp IP... auto|on|off             set HDCP\n"
    "  tx IP... on|off                    switch encoders' transmitters\n"
    "  interleave IP... on|off            switch multicast interleaving\n"
    "  aes67 IP... on|off [--address A --port P --channels 2|8]  (on needs --address)\n"
    "                                     configure AES67 audio\n"
    "                                     (with several units: a closing line counts the\n"
    "                                     final status texts and gives the time taken)\n"
    "  netlinx get IP...                  read the units' NetLinx settings\n"
    "  netlinx set IP... [--mode auto|listen|url] [--address A] [--port P]\n"
    "           [--device N] [--username U] [--disable]\n"
    "                                     write NetLinx settings (defaults as the dialog)\n"
    "  password IP...                     change the units' web password (asks for the\n"
    "                                     current, new and confirmed password)\n"
    "  browser IP... [--print]            open the units' web pages logged in; --print\n"
    "                                     prints where the login pages are (and keeps them)\n"
    "  localplay IP... FILE [--scale WxH] [--keep-aspect]\n"
    "                                     put an image (.png, .jpg) on units for local play\n"
    "                                     (scale 1280x720 unless given; R2600 units: 1920x1080)\n"
    "  r2600-status IP [--json]           the parameter set of an R2600 unit's web API\n"
    "  firmware list [--folder DIR] [--json]\n"
    "                                     the firmware library (default: the firmware folder)\n"
    "  firmware compare UNIT_VERSION RELEASE_VERSION\n"
    "                                     older, newer, equal or incomparable\n"
    "\n"
    "Settings live in ~/Documents/Velmora/Velmora.json. LOG_LEVEL=10..50 sets the log threshold.\n";

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, ExitSignals* exit_signals) {
  if (args.empty()) {
    err << usage_text;
    return 2;
  }
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (command == "--help" || command == "-h" || command == "help") {
      out << usage_text;
      return 0;
    }
    if (command == "units") return units_command(rest, out, err);
    if (command == "config") return config_command(rest, std::cin, out, err);
    if (command == "discover") return discover_command(rest, out, err);
    if (is_web_command(command)) return web_command(command, rest, out, err, exit_signals);
    if (is_localplay_command(command)) return localplay_command(command, rest, out, err);
    if (command == "firmware") return firmware_command(rest, out, err);
    if (is_unit_command(command)) return unit_command(command, rest, out, err);
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& e) {
    err << "velmora-cli: " << e.what() << "\n(see velmora-cli --help)\n";
    return 2;
  } catch (const CommandFailure& e) {
    err << "velmora-cli: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace velmora::cli
