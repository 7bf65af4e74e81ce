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

}  // namespace qel::platform
