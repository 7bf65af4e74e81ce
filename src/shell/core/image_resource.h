#pragma once
// An image the shell holds for the page: its pixels as 8-bit RGBA, row after
// row without padding.

#include <cstdint>
#include <vector>

#include "commands/resource_table.h"

namespace qel {

struct ImageResource : PageResource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace qel
