#include "lan/mobile_page.h"

#include "config/identity.h"
#include "build_config.h"

namespace qel::lan {

namespace {

std::string replaced(std::string_view page, std::string_view placeholder, std::string_view value) {
    std::string served;
    served.reserve(page.size());
    for (std::size_t at = 0;;) {
        const std::size_t found = page.find(placeholder, at);
        served.append(page.substr(at, found - at));
        if (found == std::string_view::npos) break;
        served.append(value);
        at = found + placeholder.size();
    }
    return served;
}

}  // namespace

const std::string& mobile_page() {
    // The version, and the maker's web host that the page names when it
    // cannot reach the clinic from outside.
    static const std::string page = replaced(replaced(kMobilePageTemplate, "__APP_VERSION__", identity::kVersion),
                                             "__MAKER_WEB_HOST__", build_config::kMakerWebHost);
    return page;
}

}  // namespace qel::lan
