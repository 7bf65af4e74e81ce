#include "platform/free_memory.h"

#include <malloc.h>

namespace qel::platform {

void give_free_memory_back() { (void)::malloc_trim(0); }

}  // namespace qel::platform
