#pragma once
// Giving memory that the program has freed back to the system.

namespace qel::platform {

// Returns the free pages that the allocator still holds, in every thread's
// arena, to the system. Worth its cost after a large buffer has been freed:
// the allocator would otherwise keep those pages resident for later use.
void give_free_memory_back();

}  // namespace qel::platform
