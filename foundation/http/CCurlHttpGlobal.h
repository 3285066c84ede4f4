#pragma once

// libcurl's process-wide state, initialised once whichever thread asks first.
class CCurlHttpGlobal {
public:
    virtual ~CCurlHttpGlobal() = default;
    // Any thread; runs under a process-wide mutex. A failed attempt is tried again on the next call.
    static bool init();
    // Nothing in the program calls it: libcurl's state lives until the process ends.
    static bool cleanup();

private:
    CCurlHttpGlobal() = default;
};
