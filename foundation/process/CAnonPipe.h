#pragma once
#include "platform/FdHandle.h"

// An anonymous pipe: the write end becomes a child's standard output and
// error (CChildProcess::SetStdOut), the read end is read by the owner with
// PeekNamedPipe/ReadFile. Both ends are close-on-exec: a child receives only
// the end it is explicitly given, never the ends of other children's pipes.
// The destructor closes nothing; the owner calls Close once.
// Not locked: one thread at a time.
class CAnonPipe {
public:
    // On failure the write end stays INVALID_HANDLE_VALUE (no pipe).
    void Create();
    HANDLE GetReadHandle() const { return m_read; }
    HANDLE GetWriteHandle() const { return m_write; }
    // Closes the write end, then the read end; both are then forgotten, so a
    // second Close cannot close a descriptor number reused by someone else.
    void Close();

private:
    HANDLE m_read = INVALID_HANDLE_VALUE;
    HANDLE m_write = INVALID_HANDLE_VALUE;
};
