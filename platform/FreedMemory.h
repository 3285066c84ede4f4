#pragma once
// How the process's allocator keeps memory across sessions. This file is the
// one owner of the allocator's set-up.
//
// Every session allocates picture-sized buffers (a decoded frame, a scaled
// copy, a texture upload) on threads that end with the session. glibc maps a
// block above its mmap threshold on its own and unmaps it when freed; but by
// default each such free raises the threshold to the block's size, after
// which picture-sized blocks come from the threads' arenas, where they stay
// resident when the session's threads are gone (each ended session left
// several MB behind). A fixed threshold keeps every picture-sized block
// mapped on its own, so an ended session gives its pictures back at once,
// while the threads keep their own arenas (one shared arena would make every
// thread of the start-up queue for its lock).
namespace platform {

// Start of main, before any thread of ours exists: fixes the mmap threshold
// (which also ends glibc's moving of its trim threshold).
void SetUpAllocator();

// Any thread: memory the allocator holds free goes back to the system. It
// takes a few milliseconds with a large heap, so it is called once a
// session's windows are gone, not on a path the user waits for.
void ReturnFreedMemory();

}  // namespace platform
