/*
 * Works on one open key handle and one value name, which the getters, setters and DeleteValue
 * share. Key or AttachKey supplies the handle, SetValueName selects the value, and the object
 * closes the handle unless DetachKey hands it out first. Getters tell a missing value, which gives
 * the caller's default or null, from other failures, which throw. The setters all go through
 * SetRegData, and the four sub-key deletions through DeleteSub.
 */
#include "foundation/config/CRegistryEx.h"

#include <wctype.h>

#include <stdexcept>

#include "foundation/system/CSysInfo.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"

namespace {

[[noreturn]] void Throw(const std::string& text) { throw std::runtime_error(text); }

bool IsMissing(LONG rc) { return rc == ERROR_FILE_NOT_FOUND; }

}  // namespace

CRegistryEx::CRegistryEx(HKEY root, const std::wstring& path, const std::wstring& valueName, bool explicitView)
    : m_root(root), m_valueName(valueName), m_explicitView(explicitView) {
    if (!path.empty()) Key(path.c_str());
}

CRegistryEx::~CRegistryEx() { CloseKey(); }

// The flag is added only for an explicit view on a 64-bit system. The path is lowered first, so
// "SOFTWARE\WOW6432Node\X" matches in any letter case and gets the 32-bit flag; paths without that
// part get the 64-bit one.
REGSAM CRegistryEx::ViewAccess(REGSAM access, const std::wstring& path, bool explicitView) {
    if (!explicitView || !CSysInfo::Is64BitOS()) return access;
    std::wstring lower = path;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    return access | (lower.find(L"wow6432node") != std::wstring::npos ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

// The old key is closed before the new one is opened, so after a failed open the object holds no
// key and the getters throw until Key or AttachKey succeeds.
CRegistryEx& CRegistryEx::Key(const wchar_t* path) {
    CloseKey();
    const std::wstring p = path ? path : L"";
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(m_root, p.c_str(), 0, ViewAccess(KEY_READ | KEY_WRITE, p, m_explicitView), &key);
    // Without write permission the key can still be read; setters then fail in SetRegData. The
    // error thrown below is that of this second attempt.
    if (rc != ERROR_SUCCESS) rc = RegOpenKeyExW(m_root, p.c_str(), 0, ViewAccess(KEY_READ, p, m_explicitView), &key);
    if (rc != ERROR_SUCCESS) Throw(FormatA("Err:%d,%s,%s", rc, WideByte2AcsiStr(p).c_str(), "CRegistryEx::Key"));
    m_key = key;
    return *this;
}

CRegistryEx& CRegistryEx::SetValueName(const wchar_t* name) {
    m_valueName = name ? name : L"";
    return *this;
}

// The open key belongs to the old root and is closed; Key must be called again to open one under
// the new root.
void CRegistryEx::SetRootKey(HKEY root) {
    CloseKey();
    m_root = root;
}

// The object takes over the handle and closes it later, in CloseKey or the destructor.
void CRegistryEx::AttachKey(HKEY key) {
    CloseKey();
    m_key = key;
}

// The caller must close the returned handle, since the object forgets it without closing it.
HKEY CRegistryEx::DetachKey() {
    HKEY key = m_key;
    m_key = nullptr;
    return key;
}

void CRegistryEx::CloseKey() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
}

std::string CRegistryEx::NarrowName() const { return WideByte2AcsiStr(m_valueName); }

std::wstring CRegistryEx::GetSz(const wchar_t* defaultText) {
    static const char kOp[] = "CRegistryEx::GetSz";
    if (!m_key) Throw(FormatA("Err:hKey is null,%s,%s", NarrowName().c_str(), kOp));
    DWORD type = 0, size = 0;
    // This first query asks only for type and size, so a wrong type is refused before any data is
    // read.
    LONG rc = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, nullptr, &size);
    if (IsMissing(rc)) return defaultText ? defaultText : L"";
    if (rc != ERROR_SUCCESS) Throw(FormatA("Err:%d,%s,%s", rc, NarrowName().c_str(), kOp));
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) {
        Throw(FormatA("Err:type not match(%d),%s,%s", static_cast<int>(type), NarrowName().c_str(), kOp));
    }
    // One unit more than the value needs, and not offered to the query below, so the text ends in
    // a zero even if the stored data has none. A value of 5 units gets a buffer of 6.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
    rc = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
    // Also reached when the value grew between the two queries and no longer fits.
    if (rc != ERROR_SUCCESS) Throw(FormatA("Err:%d,%s,%s", rc, NarrowName().c_str(), kOp));
    // Up to the first terminator: a multi-string gives its first string.
    return std::wstring(buffer.data());
}

DWORD CRegistryEx::GetDword(DWORD defaultValue) {
    static const char kOp[] = "CRegistryEx::GetDword";
    if (!m_key) Throw(FormatA("Err:hKey is null,%s,%s", NarrowName().c_str(), kOp));
    DWORD value = 0, size = 4, type = 0;
    LONG rc = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (IsMissing(rc)) return defaultValue;
    if (rc == ERROR_MORE_DATA) {
        // A number kept as text (longer than 4 bytes).
        std::wstring text = GetSz(L"");
        if (text.empty()) return defaultValue;
        // Text "12" does not fit in 4 bytes, so it arrives here and gives 12; "-1" gives
        // 4294967295. A long value that is not text has already made GetSz throw.
        return static_cast<DWORD>(static_cast<int>(wcstol(text.c_str(), nullptr, 10)));
    }
    if (rc != ERROR_SUCCESS) Throw(FormatA("Err:%d,%s,%s", rc, NarrowName().c_str(), kOp));
    if (size != 4) Throw(FormatA("Err:%d != %d,%s,%s", static_cast<int>(size), 4, NarrowName().c_str(), kOp));
    return value;
}

const BYTE* CRegistryEx::GetBinary(DWORD* sizeOut) {
    static const char kOp[] = "CRegistryEx::GetBinary";
    // Done before anything can fail, so the pointer from an earlier call is invalid even when this
    // call throws or returns null.
    FreeBinary();
    if (!m_key) Throw(FormatA("Err:hRegKey is null,%s,%s", NarrowName().c_str(), kOp));
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, nullptr, &size);
    if (IsMissing(rc)) return nullptr;
    if (rc != ERROR_SUCCESS) Throw(FormatA("Err:%d,%s,%s", rc, NarrowName().c_str(), kOp));
    if (type != REG_BINARY) {
        Throw(FormatA("Err:type not match(%d),%s,%s", static_cast<int>(type), NarrowName().c_str(), kOp));
    }
    // At least one byte, so that an existing value of no bytes still gives a
    // pointer.
    std::unique_ptr<BYTE[]> bytes(new BYTE[size ? size : 1]());
    rc = RegQueryValueExW(m_key, m_valueName.c_str(), nullptr, &type, bytes.get(), &size);
    if (rc != ERROR_SUCCESS) Throw(FormatA("Err:%d,%s,%s", rc, NarrowName().c_str(), kOp));
    // The bytes stay in the local owner until the second query has succeeded; a throw before this
    // frees them and leaves m_bytes null. The caller's size is set only on success, so test the
    // pointer before using it.
    m_bytes = std::move(bytes);
    if (sizeOut) *sizeOut = size;
    return m_bytes.get();
}

void CRegistryEx::FreeBinary() { m_bytes.reset(); }

LONG CRegistryEx::SetRegData(const BYTE* data, DWORD size, DWORD type) {
    LONG rc = RegSetValueExW(m_key, m_valueName.c_str(), 0, type, data, size);
    if (rc != ERROR_SUCCESS) Throw(FormatA("Err:%d,%s,%s", rc, NarrowName().c_str(), "CRegistryEx::SetRegData"));
    return ERROR_SUCCESS;
}

LONG CRegistryEx::SetSz(const wchar_t* text, DWORD type) {
    const std::wstring t = text ? text : L"";
    // The terminator is counted, so "abc" stores 4 units. Empty text stores no bytes at all, which
    // GetSz reads back as empty text.
    const DWORD size = t.empty() ? 0 : static_cast<DWORD>((t.size() + 1) * sizeof(wchar_t));
    return SetRegData(reinterpret_cast<const BYTE*>(t.c_str()), size, type);
}

LONG CRegistryEx::SetBinary(const BYTE* data, DWORD size) { return SetRegData(data, size, REG_BINARY); }

LONG CRegistryEx::SetDword(DWORD value) {
    return SetRegData(reinterpret_cast<const BYTE*>(&value), sizeof(value), REG_DWORD);
}

// Reports failure by its result instead of throwing. A value that is already gone counts as
// deleted. An empty name is refused, as it would mean the key's default value.
bool CRegistryEx::DeleteValue() {
    if (!m_key || m_valueName.empty()) return false;
    LONG rc = RegDeleteValueW(m_key, m_valueName.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

namespace {

// A missing key is returned as a code, not thrown, so deleting twice does no harm. The parent
// handle stays open and remains with its owner.
LONG DeleteSub(HKEY parent, const wchar_t* path, bool recurse) {
    const char* op = recurse ? "CRegistryEx::DelSubHKeyRecurse" : "CRegistryEx::DelSubHKey";
    if (!parent) Throw(FormatA("Err:hKey ==NULL,%s", op));
    const std::wstring p = path ? path : L"";
    LONG rc = recurse ? SHDeleteKeyW(parent, p.c_str()) : SHDeleteEmptyKeyW(parent, p.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        Throw(FormatA("Err:%d,%s,%s", rc, WideByte2AcsiStr(p).c_str(), op));
    }
    return rc;
}

}  // namespace

LONG CRegistryEx::DelSubHKey(const wchar_t* path) { return DeleteSub(m_key, path, false); }
LONG CRegistryEx::DelSubHKeyRecurse(const wchar_t* path) { return DeleteSub(m_key, path, true); }
LONG CRegistryEx::DelSubHKey(HKEY parent, const wchar_t* path) { return DeleteSub(parent, path, false); }
LONG CRegistryEx::DelSubHKeyRecurse(HKEY parent, const wchar_t* path) { return DeleteSub(parent, path, true); }
