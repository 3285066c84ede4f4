#pragma once
// A counting semaphore with a maximum count, as Windows has it: releasing
// past the maximum fails with ERROR_TOO_MANY_POSTS and changes nothing. The
// handle is the semaphore's own (close it with CloseSemaphore, not with the
// descriptor-handle functions). Any thread.
#include "platform/WinTypes.h"

// Null (ERROR_INVALID_PARAMETER) for a negative initial count, a maximum
// below 1 or an initial count above the maximum. Attributes and names are
// not supported here and must be null.
HANDLE CreateSemaphoreW(void* attributes, LONG initialCount, LONG maximumCount, const wchar_t* name);
// Adds count (1 or more); the count before in *previous.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG count, LONG* previous);
// Takes one unit, waiting up to milliseconds (0xFFFFFFFF: for ever);
// 0 (WAIT_OBJECT_0) when taken, 258 (WAIT_TIMEOUT) otherwise.
DWORD WaitForSemaphore(HANDLE semaphore, DWORD milliseconds);
BOOL CloseSemaphore(HANDLE semaphore);
