#pragma once
// Facts about the running system over one cached version record. On this
// platform the record describes the Linux kernel, the registry's
// "Windows NT\CurrentVersion" key describes the distribution, and the name
// of the system is the distribution's name; the Windows edition names are
// given only for a Windows version record (OSNameOf). Static operations, any
// thread; the cached record is kept under its own lock.
#include <string>

#include "platform/SystemInfo.h"

class CSysInfo {
public:
    CSysInfo() { Init(); }
    virtual ~CSysInfo() = default;
    virtual void Init() {}

    static bool QueryVersion();
    static bool GetVersionInfo(OSVERSIONINFOEXW& out);
    // "unknown" when the version cannot be read.
    static std::wstring GetOSName();
    // The Windows edition family of a version record ("Microsoft Windows 10"),
    // "unknown" for combinations not listed.
    static std::wstring OSNameOf(const OSVERSIONINFOEXW& info, WORD architecture, bool serverR2);
    static int GetCurrentBuild();
    static std::wstring GetProductName();
    static void GetNativeSysInfo(SYSTEM_INFO& out);
    static int GetOSBits();
    static bool Is64BitOS();
    // The width of this program itself (64 here).
    static int GetProcessBits();
    static void GetScreenSize(int& width, int& height);

    static bool IsWinXP64();
    static bool IsWinXP();
    static bool IsWinServer2003();
    static bool IsWinServer2003R2();
    static bool IsWinServer2008();
    static bool IsWinServer2008R2();
    static bool IsWin7();
    static bool IsWin8();
    static bool IsWin81();
    static bool IsWin10();
    static bool IsWin11();
};
