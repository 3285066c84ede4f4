#pragma once
// A registry of our own in place of the Windows registry: one file per root
// under $XDG_CONFIG_HOME/Tovanel/registry/ (default ~/.config), typed values
// kept as Windows keeps them (strings as UTF-16LE), every change written
// atomically under a lock shared with other processes. Key and value names
// compare case-insensitively. The view flags (KEY_WOW64_*) are accepted and
// have no effect.
//
// Keys that exist on every Windows PC exist here without being stored:
// HKCU "SOFTWARE\Microsoft\Windows\CurrentVersion\Run" and HKLM
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion". The latter is read-only and
// describes this system: ProductName (the distribution's PRETTY_NAME),
// EditionID (its ID), CurrentVersion and DisplayVersion (its VERSION_ID),
// CurrentBuild and CurrentBuildNumber (the kernel release), UBR (the kernel's
// patch level).
//
// String data crosses this interface as wchar_t text, so sizes of string
// values count sizeof(wchar_t) bytes per character. Any thread; a handle is
// used by one thread at a time.
#include <string>

#include "platform/WinError.h"
#include "platform/WinTypes.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Results are Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_MORE_DATA, ERROR_INVALID_HANDLE, ERROR_BADDB for
// a damaged store file, ERROR_CANTWRITE when the store cannot be written).
LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                     void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes the sub-key when it has neither sub-keys nor values
// (ERROR_KEY_HAS_CHILDREN otherwise).
LONG SHDeleteEmptyKeyW(HKEY parent, LPCWSTR subKey);
// Deletes the sub-key with everything below it.
LONG SHDeleteKeyW(HKEY parent, LPCWSTR subKey);

namespace Registry {
// The folder of the store files, "/"-ended.
std::string StoreFolder();
}  // namespace Registry
