#include "main/dispatcher.h"

#include "lan/lan_commands.h"
#include "printing/printing_commands.h"

namespace qel {

// Each command joins this table together with its body.
namespace {
const CommandSpec kApplicationCommands[] = {
    {"lan_start", CommandMode::sync, run_lan_start},
    {"lan_stop", CommandMode::sync, run_lan_stop},
    {"lan_status", CommandMode::sync, run_lan_status},
    {"lan_respond", CommandMode::sync, run_lan_respond},
    {"print_silent", CommandMode::async, printing::print_silent_command},
    {"list_printers", CommandMode::sync, printing::list_printers_command},
    {"open_cash_drawer", CommandMode::sync, printing::open_cash_drawer_command},
};
}  // namespace

std::span<const CommandSpec> application_commands() { return kApplicationCommands; }

}  // namespace qel
