#pragma once
// What the crash-catch library hands its observers, and the observer
// interface itself. The record mirrors the Windows exception record the
// observers were written against: on Linux the catcher fills it from the
// fatal signal (code, fault address) before it calls OnException.
#include <cstdint>

#include "platform/WinTypes.h"

struct EXCEPTION_RECORD {
    DWORD ExceptionCode = 0;
    DWORD ExceptionFlags = 0;
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    void* ExceptionAddress = nullptr;
    DWORD NumberParameters = 0;
    uintptr_t ExceptionInformation[15] = {};
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord = nullptr;
    void* ContextRecord = nullptr;
};

// Called by the crash-catch library on a thread (and, on Linux, in a process)
// of its choosing while the program is crashing; see the library for where.
class CDumpCatchObserverBase {
public:
    virtual int OnException(EXCEPTION_POINTERS* pointers, const char* text) = 0;
    virtual ~CDumpCatchObserverBase() = default;
    virtual void SetUserInfo(const char* vform, const char* uid, const char* mcode) = 0;
};
