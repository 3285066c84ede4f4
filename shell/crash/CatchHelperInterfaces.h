#pragma once
// The crash-catch library as the program uses it: one export that returns an
// interface, whose first operation gives the dump-catch manager, whose first
// operation registers an observer (kept until the process ends).
#include "shell/crash/CDumpCatchObserverBase.h"

class IBLLDumpCatchMgr {
public:
    virtual void RegisterObserver(CDumpCatchObserverBase* observer) = 0;

protected:
    ~IBLLDumpCatchMgr() = default;
};

class IBLLDumpCatchMgrExport {
public:
    virtual IBLLDumpCatchMgr* GetDumpCatchMgr() = 0;

protected:
    ~IBLLDumpCatchMgrExport() = default;
};

extern "C" {
using GetBLLDumpCatchMgrExportInterfaceFn = IBLLDumpCatchMgrExport* (*)();
}

// The library's file, beside the program.
inline constexpr const char* kCatchHelperFileName = "libcatchhelper.so";
