#pragma once
// Whether a printer's queue will print a job now. A queue that is stopped or
// refuses jobs would keep a job (or a drawer pulse) waiting until someone
// starts it again, long after the user gave up; such a job is not sent.

#include <expected>
#include <string>

#include "platform/spooler.h"

namespace qel::printing {

std::string queue_stopped_text(const std::string& printer);
std::string queue_refusing_text(const std::string& printer);

// The queue's state when it runs and accepts jobs; otherwise the text for
// the page. `printer` is a checked name.
std::expected<platform::QueueStatus, std::string> ready_queue(platform::Spooler& spooler, const std::string& printer);

}  // namespace qel::printing
