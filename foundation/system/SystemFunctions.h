#pragma once
// Functions that ask the system about itself or change a system setting:
// version numbers, start with login, privileges and shutdown, the Internet
// connection state, a semaphore release that waits out a full semaphore.
// Any thread.
#include <string>

#include "platform/WinTypes.h"

struct FileVersionNumbers {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
};

// Files carry no version resources here: the running program's own version
// is compiled in; every other file gives zeros.
FileVersionNumbers GetFileVersionNumbers(const std::wstring& path);
// The version of a file that has one (only the running program here).
bool ReadOwnVersion(const std::wstring& path, FileVersionNumbers& out);
// The kernel's version stands for the system's (cached for the process).
const FileVersionNumbers* GetWindowsVersion();
// No Direct3D shader compiler exists on this platform: false.
bool HasD3DCompiler();
bool IsD3DCompilerUsable();
// A 32-bit process on a 64-bit system.
BOOL IsWow64();
// Named privileges do not exist here; TRUE for a known Windows privilege
// name (there is nothing to adjust), FALSE for an unknown one.
BOOL EnablePrivilege(const wchar_t* privilegeName);
// 0 log off (the login session), 1 power off, 2 reboot, through loginctl and
// systemctl; force also overrides other programs' inhibitors. FALSE for any
// other mode or when the request was refused.
BOOL ShutdownSystem(int mode, bool force);

// Start with login: the Run value of the current user in the registry and
// the XDG autostart entry "<valueName>.desktop" that starts command (the
// program's path, one argument). True only when both were written (enable)
// or are gone (disable). False for an empty name or command, for a name
// that is no plain file name and for a command holding control characters.
bool SetAutoRun(bool enable, std::wstring valueName, std::wstring command);
// The autostart entry exists and is not switched off.
bool IsAutoRun(std::wstring valueName);
// The autostart entry's path for a value name ("" for an unusable name).
std::wstring GetAutoRunEntryPath(const std::wstring& valueName);

bool GetInternetState(DWORD* flags);
// Releases count units; while the semaphore is full, waits 20 ms and tries
// again. False for a null semaphore or any other failure.
bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG count, LONG* previous);
