/*
 * Splits a path at each "/" in one pass, copying no text.
 */
#include "support/path_names.h"

namespace qel {

std::vector<std::string_view> path_names(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) names.push_back(path.substr(start, end - start));
        // After the last name this is size + 1, which ends the loop.
        start = end + 1;
    }
    return names;
}

}  // namespace qel
