#pragma once

#include <chrono>
#include <cstdint>

namespace qel::lan {

// Unix time in whole milliseconds from the wall clock; 0 before 1970.
inline std::uint64_t unix_time_ms() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace qel::lan
