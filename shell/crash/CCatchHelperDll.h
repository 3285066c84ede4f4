#pragma once
// Loads the crash-catch library from the program's folder and keeps its
// export's interface. Loaded once at start-up on the UI thread and never
// unloaded (the destructor leaves it loaded: its signal handlers stay).
#include <string>

#include "shell/crash/CatchHelperInterfaces.h"

class CCatchHelperDll {
public:
    // Loads the library beside the program.
    CCatchHelperDll();
    // Loads the library at this full path (tests).
    explicit CCatchHelperDll(const std::string& libraryPath);
    virtual ~CCatchHelperDll();
    CCatchHelperDll(const CCatchHelperDll&) = delete;
    CCatchHelperDll& operator=(const CCatchHelperDll&) = delete;

    virtual bool Reset();
    // False, after its message, when the library, its export or the export's
    // interface is missing; GetInterface is then null.
    virtual bool Load();
    virtual bool FreeDll();
    virtual void InitMembers();
    virtual void Unload();

    IBLLDumpCatchMgrExport* GetInterface() const { return m_interface; }

private:
    std::string m_path;
    void* m_module = nullptr;
    GetBLLDumpCatchMgrExportInterfaceFn m_export = nullptr;
    IBLLDumpCatchMgrExport* m_interface = nullptr;
};
