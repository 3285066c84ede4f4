#pragma once
// How the process's allocator keeps memory across sessions. Every session
// starts a dozen threads; glibc gives threads arenas of their own, and memory
// freed in those arenas stayed resident: each ended session left 8-14 MB
// behind (over 120 MB after 20 sessions).
namespace platform {

// Start of main, before anything else: makes sure the allocator runs with one
// arena (small blocks still come from each thread's own cache without its
// lock). The limit only holds when it is in the environment as the process
// starts, so without it the program runs itself again with it (same process
// id, same arguments). Returns only when the limit holds or cannot be set.
void RunWithOneAllocatorArena(char** argv);

// Any thread: memory the allocator holds free goes back to the system. It
// takes a few milliseconds with a large heap, so it is called once a
// session's windows are gone, not on a path the user waits for.
void ReturnFreedMemory();

}  // namespace platform
