#pragma once
// The arguments of the printing commands as their bodies get them. Each
// reader takes them from the call in order; when it gives nothing, it has
// answered the call with the refusal of the first argument it could not take.
// `list_printers` takes none.

#include <memory>
#include <optional>
#include <string>

#include "commands/command_call.h"

namespace qel::printing {

struct PrintSilentArgs {
    std::shared_ptr<CallingWindow> window;
    std::string printer;
    double width_mm = 0;   // as given: any number, integers too
    double height_mm = 0;
    std::optional<std::string> pdf;
};
std::optional<PrintSilentArgs> read_print_silent_args(CommandCall& call);

// The printer whose drawer `open_cash_drawer` opens.
std::optional<std::string> read_cash_drawer_printer(CommandCall& call);

}  // namespace qel::printing
