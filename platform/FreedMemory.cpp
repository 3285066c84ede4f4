#include "platform/FreedMemory.h"

#include <stdlib.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void RunWithOneAllocatorArena(char** argv) {
#if defined(__GLIBC__)
    constexpr char kName[] = "MALLOC_ARENA_MAX";
    if (getenv(kName) || !argv || !argv[0]) return;
    if (setenv(kName, "1", 1) != 0) return;
    execv("/proc/self/exe", argv);
    unsetenv(kName);  // not run again: this process goes on as it is
#else
    (void)argv;
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
    // Every arena's free pages, not only the top of the main heap.
    malloc_trim(0);
#endif
}

}  // namespace platform
