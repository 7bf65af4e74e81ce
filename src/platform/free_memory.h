#pragma once
// Giving memory that the program has freed back to the system.

#include <cstddef>

namespace qel::platform {

// Returns the free pages that the allocator still holds, in every thread's
// arena, to the system. Worth its cost after a large buffer has been freed:
// the allocator would otherwise keep those pages resident for later use.
void give_free_memory_back();

// From now on, in the whole process, every block of at least `bytes` is
// mapped apart from the allocator's heaps and given back to the system the
// moment it is freed, wherever it was freed. A freed large block otherwise
// stays in its thread's heap, often behind small blocks that pin it there.
void give_large_blocks_back_when_freed(std::size_t bytes);

}  // namespace qel::platform
