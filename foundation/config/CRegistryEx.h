#pragma once
// One value of one registry key: opened with read and write access, else
// read access; typed getters and setters; deletion of values and sub-keys.
// Failures throw std::runtime_error texts that start with "Err:" and end with
// the operation's name (value names and paths in them are narrow text in the
// OEM code page). A failing getter, setter or delete leaves the object
// usable. An object belongs to one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Registry.h"

class CRegistryEx {
public:
    // Opens path under root when path is not empty (its exception leaves the
    // constructor).
    CRegistryEx(HKEY root, const std::wstring& path, const std::wstring& valueName, bool explicitView);
    virtual ~CRegistryEx();
    CRegistryEx(const CRegistryEx&) = delete;
    CRegistryEx& operator=(const CRegistryEx&) = delete;

    CRegistryEx& Key(const wchar_t* path);
    CRegistryEx& SetValueName(const wchar_t* name);
    void SetRootKey(HKEY root);
    void AttachKey(HKEY key);
    HKEY DetachKey();
    HKEY GetKeyHandle() const { return m_key; }
    void SetExplicitView(bool on) { m_explicitView = on; }
    bool GetExplicitView() const { return m_explicitView; }
    void CloseKey();

    std::wstring GetSz(const wchar_t* defaultText);
    DWORD GetDword(DWORD defaultValue);
    // The value's bytes, valid until the next GetBinary, FreeBinary or the
    // destructor; null when the value does not exist.
    const BYTE* GetBinary(DWORD* size = nullptr);
    void FreeBinary();

    LONG SetRegData(const BYTE* data, DWORD size, DWORD type);
    LONG SetSz(const wchar_t* text, DWORD type = REG_SZ);
    LONG SetBinary(const BYTE* data, DWORD size);
    LONG SetDword(DWORD value);
    bool DeleteValue();

    // 0, or ERROR_FILE_NOT_FOUND (2) for a missing key; throws otherwise.
    LONG DelSubHKey(const wchar_t* path);
    LONG DelSubHKeyRecurse(const wchar_t* path);
    static LONG DelSubHKey(HKEY parent, const wchar_t* path);
    static LONG DelSubHKeyRecurse(HKEY parent, const wchar_t* path);

    // The access mask with the view flag the path asks for (the flag has no
    // effect on this registry, but is chosen as the Windows program does).
    static REGSAM ViewAccess(REGSAM access, const std::wstring& path, bool explicitView);

private:
    std::string NarrowName() const;

    HKEY m_key = nullptr;
    HKEY m_root = nullptr;
    std::wstring m_valueName;
    std::unique_ptr<BYTE[]> m_bytes;
    bool m_explicitView = false;
};
