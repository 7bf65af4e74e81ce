#pragma once
// The LAN server's commands as the dispatcher runs them: each reads its
// arguments in order, runs its body and answers the call.

#include "commands/command_call.h"

namespace qel {

void run_lan_start(CommandCall& call);
void run_lan_stop(CommandCall& call);
void run_lan_status(CommandCall& call);
void run_lan_respond(CommandCall& call);

}  // namespace qel
