#pragma once
// The printers this computer prints to, and the default one.

#include <expected>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace qel::printing {

struct PrinterList {
    std::vector<std::string> names;  // ascending by bytes, once each, none blank; untrimmed
    std::string default_name;        // "" when there is none; not necessarily in `names`
};

// Reads the spooler afresh. Every text in the list is valid UTF-8: a name
// that is not is left out, and the default printer's name is repaired with
// U+FFFD. The error is the text for the page.
std::expected<PrinterList, std::string> installed_printers(platform::Spooler& spooler);

// The compact JSON text {"default":...,"names":[...]} of a list.
std::string printer_list_text(const PrinterList& list);

}  // namespace qel::printing
