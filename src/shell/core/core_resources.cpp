// Releasing what the shell holds for the page (images, open files, watchers),
// whichever command made it.

#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"

namespace qel {

bool run_resources_command(CoreCall& c) {
    if (c.command != "close") return false;
    auto rid = core_args::unsigned_number(c.call, "rid");
    if (!rid) c.call.reply.reject(rid.error());
    else if (!c.call.resources || !c.call.resources->close(*rid))
        c.call.reply.reject("no resource with id " + std::to_string(*rid));
    else c.call.reply.resolve(nullptr);
    return true;
}

}  // namespace qel
