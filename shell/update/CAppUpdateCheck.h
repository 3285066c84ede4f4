#pragma once
// The update check: compares the program's version with the latest one the
// server publishes, asks the user, and on consent starts the updater
// ("ZaRa" beside the program) detached, so that it outlives the program it
// replaces. The updater's arguments are one "/key=value" item each (values
// as they are, no quotes), in ascending key order: /appfile, /inipath (only
// when the configuration is not at its default path), /oversea, /ppid,
// /urlbasemain, /verinfo.
//
// Stateless apart from the updater's location; create one on the stack per
// check. UI thread only: it blocks while its message boxes are open.
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class CAppUpdateCheck {
public:
    CAppUpdateCheck() = default;
    ~CAppUpdateCheck() = default;

    // True exactly when the updater has been started; the caller then closes
    // the program. parent owns the two error boxes; the prompts go over the
    // top of the modal stack. host is the API host handed to the updater.
    // manual: an up-to-date result is said too (otherwise silent).
    bool CheckUpdate(HWND parent, const std::wstring& host, bool manual);

    // The updater started on consent; default: "ZaRa" beside this program.
    void SetUpdaterPath(const std::wstring& path) { m_updaterPath = path; }
    static std::wstring DefaultUpdaterPath();
    // The configuration path the updater assumes when it is not told one:
    // the common data folder + the program's file name without extension +
    // "/config.ini".
    static std::wstring DefaultIniPath();

private:
    std::vector<std::wstring> BuildArguments(const std::wstring& host, const std::wstring& exePath) const;
    // 0 when started, else the code shown to the user.
    int StartUpdater(const std::wstring& updater, const std::vector<std::wstring>& arguments) const;

    std::wstring m_updaterPath;
};
