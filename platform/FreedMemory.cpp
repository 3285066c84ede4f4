#include "platform/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {
// glibc's own starting value: blocks of a phone picture's size (a few hundred
// KB for a small sound or picture buffer up to several MB) are all above it.
constexpr int kMmapThresholdBytes = 128 * 1024;
}  // namespace

void SetUpAllocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Every arena's free pages, not only the top of the main heap.
    malloc_trim(0);
#endif
}

}  // namespace platform
