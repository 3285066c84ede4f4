#include "platform/FreedMemory.h"

// Any C library header first: it tells whether the C library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {
// glibc's own starting value: every picture-sized block (a decoded frame, a
// scaled copy) is above it.
constexpr int kMmapThresholdBytes = 128 * 1024;
// glibc's own starting value too: start-up's moving threshold may have
// raised it (to twice the mmap threshold), and the arenas would then keep
// that much free memory at their tops after every session.
constexpr int kTrimThresholdBytes = 128 * 1024;
}  // namespace

void SetUpAllocator() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Every arena's free pages, not only the top of the main heap.
    malloc_trim(0);
#endif
}

}  // namespace platform
