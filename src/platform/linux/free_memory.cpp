#include "platform/free_memory.h"

#include <malloc.h>

#include <climits>

namespace qel::platform {

void give_free_memory_back() { (void)::malloc_trim(0); }

void give_large_blocks_back_when_freed(std::size_t bytes) {
    // Setting it also ends glibc's raising of the threshold after each large
    // block freed, which would otherwise put the next ones in the heap again.
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes > INT_MAX ? INT_MAX : bytes));
}

}  // namespace qel::platform
