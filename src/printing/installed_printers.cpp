#include "printing/installed_printers.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "printing/system_error_text.h"
#include "support/utf8_text.h"

namespace qel::printing {

std::expected<PrinterList, std::string> installed_printers(platform::Spooler& spooler) {
    auto reported = spooler.printer_names();
    if (!reported) return std::unexpected("อ่านรายชื่อเครื่องพิมพ์ไม่ได้: " + system_error_text(reported.error()));
    PrinterList list;
    for (std::string& name : *reported) {
        if (!is_valid_utf8(name)) continue;  // a name that is not text cannot be listed or chosen
        if (trim_white_space(name).empty()) continue;
        list.names.push_back(std::move(name));
    }
    if (auto default_name = spooler.default_printer()) list.default_name = repair_utf8(*default_name);
    // std::string compares as unsigned bytes, the order of code points.
    std::stable_sort(list.names.begin(), list.names.end());
    list.names.erase(std::unique(list.names.begin(), list.names.end()), list.names.end());
    return list;
}

std::string printer_list_text(const PrinterList& list) {
    // Members in byte order of their keys, the order the JSON writer keeps.
    nlohmann::json object = {{"default", list.default_name}, {"names", list.names}};
    return object.dump();
}

}  // namespace qel::printing
