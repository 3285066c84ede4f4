#include "platform/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void LimitAllocatorArenas(int arenas) {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, arenas);
#else
    (void)arenas;
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Every arena's free pages, not only the top of the main heap.
    malloc_trim(0);
#endif
}

}  // namespace platform
