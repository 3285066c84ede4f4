#pragma once
#include "platform/WinTypes.h"

// Per-thread last-error code, the stand-in for GetLastError/SetLastError.
// Platform calls that fail store errno (or their own code) here.
DWORD GetLastError();
void SetLastError(DWORD code);
