#include "printing/cash_drawer.h"

#include "printing/printer_name.h"
#include "printing/queue_check.h"
#include "printing/raw_job.h"

namespace qel::printing {

std::expected<void, std::string> open_cash_drawer(platform::Spooler& spooler, std::string_view printer) {
    auto name = validate_printer_name(spooler, printer);
    if (!name) return std::unexpected(name.error());
    // A pulse left in a stopped queue would open the drawer whenever the
    // printer comes back, with nobody at the till.
    if (auto ready = ready_queue(spooler, *name); !ready) return std::unexpected(ready.error());
    auto sent = send_raw_job(spooler, *name, kCashDrawerJobName, kDrawerPulse);
    if (!sent) return std::unexpected(sent.error());
    return {};
}

}  // namespace qel::printing
