#pragma once
// How the process's allocator keeps memory across sessions. Every session
// starts a dozen threads; glibc gives new threads arenas of their own, and
// memory freed in those arenas stays resident, so each ended session left
// about 14 MB behind (over 200 MB after 20 sessions).
namespace platform {

// Program start, before any other thread: the allocator uses at most this
// many arenas, which the sessions' threads share and reuse.
void LimitAllocatorArenas(int arenas);

// Any thread: memory the allocator holds free goes back to the system. It
// takes a few milliseconds with a large heap, so it is called once a
// session's windows are gone, not on a path the user waits for.
void ReturnFreedMemory();

}  // namespace platform
