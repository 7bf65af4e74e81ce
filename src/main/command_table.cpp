/*
 * Lists the commands the page can call, each with its name, its mode and the function that runs
 * it, and passes incoming calls together with this list to the shared dispatcher.
 */
#include "commands/dispatcher.h"

#include "desktop/device_fingerprint.h"
#include "desktop/open_url.h"
#include "lan/firewall_commands.h"
#include "lan/lan_addresses.h"
#include "lan/lan_commands.h"
#include "printing/printing_commands.h"

namespace qel {

// Each command joins this table together with its body.
namespace {
// The LAN server commands must stay sync: LanState's accepting flag and listener pointers have no
// lock and rely on the UI thread. The firewall commands block until the system's tools answer, so
// they are async.
const CommandSpec kApplicationCommands[] = {
    {"open_url", CommandMode::sync, run_open_url},
    {"lan_start", CommandMode::sync, run_lan_start},
    {"lan_stop", CommandMode::sync, run_lan_stop},
    {"lan_status", CommandMode::sync, run_lan_status},
    {"lan_respond", CommandMode::sync, run_lan_respond},
    {"lan_addresses", CommandMode::sync, run_lan_addresses},
    {"print_silent", CommandMode::async, printing::print_silent_command},
    {"list_printers", CommandMode::async, printing::list_printers_command},
    {"open_cash_drawer", CommandMode::async, printing::open_cash_drawer_command},
    {"device_fingerprint", CommandMode::sync, run_device_fingerprint},
    {"lan_firewall_allow", CommandMode::async, lan_firewall_allow_command},
    {"lan_firewall_check", CommandMode::async, lan_firewall_check_command},
};
}  // namespace

std::span<const CommandSpec> application_commands() { return kApplicationCommands; }

bool dispatch_invoke(CommandCall&& call) { return dispatch_with(application_commands(), std::move(call)); }

}  // namespace qel
