#include "platform/free_memory.h"

#include <malloc.h>
#include <windows.h>

namespace qel::platform {

void give_free_memory_back() {
    // The C library's heap first, then the process heap below it, which
    // decommits the free blocks it can.
    (void)::_heapmin();
    (void)::HeapCompact(::GetProcessHeap(), 0);
}

void give_large_blocks_back_when_freed(std::size_t) {
    // Nothing to set: the Windows heap already gives large blocks memory of
    // their own from the system (above about 1 MiB on 64-bit Windows, a
    // threshold no program can change) and returns it the moment they are
    // freed, and it decommits free ranges in its segments by itself. A
    // block between the server's threshold and that one may stay committed
    // until the next give_free_memory_back().
}

}  // namespace qel::platform
