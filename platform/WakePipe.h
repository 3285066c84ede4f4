#pragma once

// A non-blocking close-on-exec pipe that lets one thread wake another out of
// poll: Signal writes a byte, Drain empties it. Signal may be called from any thread.
class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool IsOpen() const { return m_read >= 0; }
    int ReadFd() const { return m_read; }
    void Signal();
    void Drain();

private:
    int m_read = -1;
    int m_write = -1;
};
