#pragma once
// The phone page that the LAN server serves at "/m": the front-end build
// bundles it from frontend/phone/, and the build compiles its bytes in.

#include <string>
#include <string_view>

namespace qel::lan {

// The page as it is compiled into the program, with its placeholders.
extern const std::string_view kMobilePageTemplate;

// The page as served: "__APP_VERSION__" replaced by the application's
// version and "__MAKER_WEB_HOST__" by the maker's web host. Made once; the
// same text for every request.
const std::string& mobile_page();

}  // namespace qel::lan
