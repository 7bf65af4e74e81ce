#include "lan/mobile_page.h"

#include "config/identity.h"

namespace qel::lan {

namespace {

std::string with_version(std::string_view page) {
    constexpr std::string_view kPlaceholder = "__APP_VERSION__";
    std::string served;
    served.reserve(page.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = page.find(kPlaceholder, at);
        served.append(page.substr(at, found - at));
        if (found == std::string_view::npos) break;
        served.append(identity::kVersion);
        at = found + kPlaceholder.size();
    }
    return served;
}

}  // namespace

const std::string& mobile_page() {
    static const std::string page = with_version(kMobilePageTemplate);
    return page;
}

}  // namespace qel::lan
