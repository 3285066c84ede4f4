#pragma once
// How the process's allocator keeps memory across sessions. This file is the
// one owner of the allocator's set-up.
//
// Every session allocates picture-sized blocks (a decoded frame, a scaled
// copy) on threads that end with the session. glibc maps a block above its
// mmap threshold on its own and unmaps it when it is freed; but by default
// each such free raises the threshold to the freed block's size, after which
// picture-sized blocks come from the threads' arenas and stay resident there
// once the session's threads are gone. Measured over 20 mirror sessions
// (bench_session_cycles): +94 MB resident with glibc's defaults, +48 MB with
// four arenas, +21 MB with two; with the threshold fixed and the default
// arenas, within 2 MB. The threads keep arenas of their own, so the start-up's
// many threads do not queue for one arena's lock.
namespace platform {

// UI thread, when a mirror window comes (before its session's threads
// allocate pictures); again for each later one, which changes nothing: fixes
// the mmap and trim thresholds at glibc's starting values (which also ends
// glibc's moving of them). Start-up runs with glibc's moving threshold:
// its many mid-sized blocks (decoded skins, fonts, the web engine's) then come
// from the heap instead of each being mapped, zeroed and unmapped again,
// which took about a twentieth of the start-up. glibc reads these settings
// without a lock; another thread's free could at worst move the threshold
// once more, and the next mirror window fixes it again.
void SetUpAllocator();

// Any thread: memory the allocator holds free goes back to the system. It
// takes a few milliseconds with a large heap, so it is called once a
// session's windows are gone, not on a path the user waits for.
void ReturnFreedMemory();

}  // namespace platform
