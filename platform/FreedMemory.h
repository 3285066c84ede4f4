#pragma once
// Gives memory the process has freed back to the system. Session threads
// allocate from arenas of their own; once a session has ended, what they
// freed stays with the allocator (resident) until it is handed back.
namespace platform {

// Any thread; takes a few milliseconds with a large heap, so it is called once
// a session's windows are gone, not on a path the user waits for.
void ReturnFreedMemory();

}  // namespace platform
