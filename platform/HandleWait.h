#pragma once
// Waiting on a pipe or socket handle with a time-out, for callers that must
// read a child's output while they also watch a deadline or a stop flag.
#include "platform/FdHandle.h"

namespace platform {

// 1 when the handle has bytes to read or every writer is gone (a read will
// not block), 0 when ms passed first (ms < 0: no limit), -1 on an error.
// Any thread.
int WaitHandleReadable(HANDLE h, int ms);

}  // namespace platform
