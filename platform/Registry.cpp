/*
 * Implements a set of Windows registry calls on top of one text file per root key. A call first
 * turns its handle into a root and a path, folds the path for case-blind comparison, then either
 * loads the file to read or goes through EditHive to change it. No hive is cached between calls,
 * so the files hold the stored state; only the table of open handles lives in memory, behind a
 * mutex. A few well-known keys count as present even when not stored, and the values of the
 * version key are computed from the running system.
 */
#include "platform/Registry.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/SystemInfo.h"
#include "platform/XdgDirs.h"

namespace {

constexpr const char* kHeader = "TOVANEL-REGISTRY 1";
// The order matches the predefined handle numbers, since the result of RootIndex indexes this
// array: 0x80000002 gives 2, HKEY_LOCAL_MACHINE. The two constants below are positions in it.
constexpr const char* kRootFiles[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
constexpr int kCurrentUser = 1;
constexpr int kLocalMachine = 2;

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// ---- names ----

locale_t FoldLocale() {
    // Built once and kept for the life of the process, so folding does not depend on the locale
    // the program has set.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

// Makes the form used for map keys and comparisons, not for what is written to the file. ASCII
// letters become lower case and other characters upper case; the mix works because both sides of a
// comparison pass through here.
std::wstring Fold(const std::wstring& s) {
    std::wstring out(s);
    for (wchar_t& c : out) {
        c = c < 0x80 ? ((c >= L'A' && c <= L'Z') ? c + 32 : c)
                     : static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), FoldLocale()));
    }
    return out;
}

// "a\\b\\\\c\\" -> "a\\b\\c": empty components are dropped.
std::wstring NormalizePath(const std::wstring& path) {
    std::wstring out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out.push_back(L'\\');
            out.append(path, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

std::wstring JoinPath(const std::wstring& a, const std::wstring& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + L"\\" + b;
}

// Strictly below: a key is not under itself. The backslash check keeps siblings apart, so
// software\micro is no parent of software\microsoft. An empty parent is the root, above each
// non-empty path.
bool IsUnder(const std::wstring& foldedChild, const std::wstring& foldedParent) {
    if (foldedParent.empty()) return !foldedChild.empty();
    return foldedChild.size() > foldedParent.size() && foldedChild.compare(0, foldedParent.size(), foldedParent) == 0 &&
           foldedChild[foldedParent.size()] == L'\\';
}

// ---- data ----

struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::string bytes;  // Windows form: UTF-16LE for the string types
};

struct Key {
    std::wstring path;
    std::map<std::wstring, Value> values;  // by folded name
};

struct Hive {
    std::map<std::wstring, Key> keys;  // by folded path; every stored key's parents are stored too
};

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A wchar_t here can hold a whole code point, so characters above 0xFFFF are split into a
// surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D and 0xDE00. count must include the
// terminator if it is to be stored.
std::string ToUtf16Le(const wchar_t* text, size_t count) {
    std::string out;
    out.reserve(count * 2);
    auto put = [&](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (size_t i = 0; i < count; ++i) {
        auto c = static_cast<uint32_t>(text[i]);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c > 0xFFFF ? 0xFFFD : c);
        }
    }
    return out;
}

// Reverses ToUtf16Le. A surrogate without its partner is passed through as its own character, and
// an odd last byte is dropped.
std::wstring FromUtf16Le(const std::string& bytes) {
    std::wstring out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t u = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            uint32_t lo = static_cast<uint8_t>(bytes[i + 2]) | (static_cast<uint8_t>(bytes[i + 3]) << 8);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                i += 2;
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

// ---- store file ----

std::string Quote(const std::wstring& text) {
    const std::string utf8 = CodePage::WideToUtf8(text);
    std::string out = "\"";
    for (unsigned char c : utf8) {
        // A backslash is doubled, so a real one before an x is not read back as a hex escape.
        // Control bytes take that escape (a line feed becomes \x0a), which keeps each record on
        // one line.
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted text at pos; pos moves past it.
bool Unquote(const std::string& line, size_t& pos, std::wstring& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    std::string utf8;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            out = CodePage::Utf8ToWide(utf8);
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size()) return false;
            if (line[pos] == 'x') {
                if (pos + 2 >= line.size()) return false;
                int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
                if (hi < 0 || lo < 0) return false;
                utf8.push_back(static_cast<char>(hi * 16 + lo));
                pos += 2;
                continue;
            }
            c = line[pos];
        }
        utf8.push_back(c);
    }
    return false;
}

// A key line comes before its own value lines, which hold the quoted name, the decimal type and
// the bytes in hex: a REG_DWORD of 1 named N becomes value "N" 4 01000000.
std::string Serialize(const Hive& hive) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [folded, key] : hive.keys) {
        out += "key " + Quote(key.path) + "\n";
        for (const auto& [vfold, value] : key.values) {
            out += "value " + Quote(value.name) + " " + std::to_string(value.type) + " ";
            for (unsigned char b : value.bytes) {
                out.push_back(kHex[b >> 4]);
                out.push_back(kHex[b & 15]);
            }
            out += "\n";
        }
    }
    return out;
}

// One bad line fails the whole parse, because an edit based on half a hive would write the loss
// back. Empty text is an empty hive. On failure hive may be partly filled.
bool Deserialize(const std::string& text, Hive& hive) {
    size_t pos = 0;
    bool first = true;
    Key* current = nullptr;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (first) {
            if (line != kHeader) return false;
            first = false;
            continue;
        }
        if (line.empty()) continue;
        size_t p;
        if (line.compare(0, 4, "key ") == 0) {
            p = 4;
            std::wstring path;
            if (!Unquote(line, p, path) || p != line.size()) return false;
            path = NormalizePath(path);
            // A std::map does not move its nodes, so current stays valid while later keys are
            // added. A repeated key line continues the same key, and a repeated value replaces the
            // earlier one.
            Key& key = hive.keys[Fold(path)];
            key.path = path;
            current = &key;
        } else if (line.compare(0, 6, "value ") == 0 && current) {
            p = 6;
            Value v;
            if (!Unquote(line, p, v.name) || p >= line.size() || line[p] != ' ') return false;
            char* end = nullptr;
            unsigned long type = std::strtoul(line.c_str() + p + 1, &end, 10);
            if (!end || *end != ' ') return false;
            v.type = static_cast<DWORD>(type);
            p = static_cast<size_t>(end - line.c_str()) + 1;
            if ((line.size() - p) % 2 != 0) return false;
            for (; p < line.size(); p += 2) {
                int hi = HexDigit(line[p]), lo = HexDigit(line[p + 1]);
                if (hi < 0 || lo < 0) return false;
                v.bytes.push_back(static_cast<char>(hi * 16 + lo));
            }
            current->values[Fold(v.name)] = std::move(v);
        } else {
            return false;
        }
    }
    return !first || text.empty();
}

std::string StoreFile(int root) { return Registry::StoreFolder() + kRootFiles[root]; }

// Loads a root's hive; false (ERROR_BADDB) for a damaged file.
bool LoadHive(int root, Hive& hive) {
    std::string text;
    int err = 0;
    // No file yet means an empty hive, not damage. Any other read error returns false, just as a
    // damaged file does.
    if (!AtomicFile::ReadAll(StoreFile(root), text, &err)) return err == ENOENT;
    return Deserialize(text, hive);
}

// For A\B\C this visits A, A\B and A\B\C. A key already stored keeps its spelling and its values.
// An empty path stores the root itself, which holds values set directly on a root.
void AddWithParents(Hive& hive, const std::wstring& path) {
    std::wstring partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        partial = path.substr(0, end);
        Key& key = hive.keys[Fold(partial)];
        if (key.path.empty()) key.path = partial;
        start = end + 1;
    }
}

// Runs edit on the stored hive under the store's lock and writes it back.
// edit returns an error code; ERROR_SUCCESS with changed = true writes.
LONG EditHive(int root, const std::function<LONG(Hive&, bool& changed)>& edit) {
    // StoreFolder ends in a slash, so the loop creates the last level too; mkdir on an existing
    // folder just fails and is ignored.
    const std::string folder = Registry::StoreFolder();
    // Created level by level; the store is private to the user.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    }
    LONG result = ERROR_SUCCESS;
    // The hive is parsed inside the callback, so the edit works on the text handed over by Update
    // and not on an earlier read.
    int rc = AtomicFile::Update(StoreFile(root), [&](const std::string* current, std::string& next) {
        Hive hive;
        if (current && !Deserialize(*current, hive)) {
            result = ERROR_BADDB;
            return AtomicFile::Edit::Abort;
        }
        bool changed = false;
        result = edit(hive, changed);
        if (result != ERROR_SUCCESS) return AtomicFile::Edit::Abort;
        if (!changed) return AtomicFile::Edit::Keep;
        next = Serialize(hive);
        return AtomicFile::Edit::Write;
    });
    if (result != ERROR_SUCCESS) return result;
    return rc == 0 ? ERROR_SUCCESS : (rc == EACCES || rc == EPERM || rc == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE);
}

// ---- keys that every Windows PC has ----

bool IsVersionKey(int root, const std::wstring& folded) { return root == kLocalMachine && folded == Fold(kVersionKey); }

// True for the known key and each of its ancestors, the root included: under HKEY_CURRENT_USER
// both Software and Software\Microsoft match. Keys below the known one do not.
bool IsBuiltIn(int root, const std::wstring& folded) {
    auto isPrefixOf = [&](const wchar_t* known) {
        const std::wstring k = Fold(known);
        return folded == k || IsUnder(k, folded);
    };
    if (root == kCurrentUser) return isPrefixOf(kRunKey);
    if (root == kLocalMachine) return isPrefixOf(kVersionKey);
    return false;
}

Value StringValue(const wchar_t* name, const std::string& utf8) {
    Value v;
    v.name = name;
    v.type = REG_SZ;
    std::wstring text = CodePage::Utf8ToWide(utf8);
    // The + 1 stores the terminating null as well, as registry strings normally carry it.
    v.bytes = ToUtf16Le(text.c_str(), text.size() + 1);
    return v;
}

std::map<std::wstring, Value> VersionValues() {
    std::map<std::wstring, Value> values;
    const SystemInfo::Kernel kernel = SystemInfo::GetKernel();
    const std::string versionId = SystemInfo::OsReleaseValue("VERSION_ID");
    auto add = [&](Value v) { values[Fold(v.name)] = std::move(v); };
    add(StringValue(L"ProductName", SystemInfo::OsPrettyName()));
    add(StringValue(L"EditionID", SystemInfo::OsReleaseValue("ID")));
    add(StringValue(L"CurrentVersion", versionId));
    add(StringValue(L"DisplayVersion", versionId));
    add(StringValue(L"CurrentBuild", kernel.release));
    add(StringValue(L"CurrentBuildNumber", kernel.release));
    Value ubr;
    ubr.name = L"UBR";
    ubr.type = REG_DWORD;
    const auto patch = static_cast<uint32_t>(kernel.patch);
    ubr.bytes.assign(reinterpret_cast<const char*>(&patch), 4);
    add(std::move(ubr));
    return values;
}

// ---- handles ----

struct KeyHandle {
    int root = 0;
    std::wstring path;
    std::wstring folded;
    // Rights granted when the handle was made; the value calls check them later.
    REGSAM access = 0;
};

// Guards g_handles, which owns each KeyHandle from NewHandle until RegCloseKey takes it out. The
// HKEY given to callers is the object's address.
std::mutex g_handlesMutex;
std::set<KeyHandle*> g_handles;

int RootIndex(HKEY key) {
    for (int i = 0; i < 4; ++i) {
        if (key == reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u + static_cast<unsigned>(i)))) return i;
    }
    return -1;
}

// A live handle's copy, or false for an unknown handle.
bool Lookup(HKEY key, KeyHandle& out) {
    int root = RootIndex(key);
    if (root >= 0) {
        out = KeyHandle{root, L"", L"", KEY_ALL_ACCESS};
        return true;
    }
    // The pointer is only compared until it is found in the set, so an unknown handle is not
    // dereferenced. Copying under the lock lets the caller go on to file work without holding it,
    // even if another thread closes the handle.
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    auto it = g_handles.find(reinterpret_cast<KeyHandle*>(key));
    if (it == g_handles.end()) return false;
    out = **it;
    return true;
}

HKEY NewHandle(int root, const std::wstring& path, REGSAM access) {
    auto* h = new KeyHandle{root, path, Fold(path), access};
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    g_handles.insert(h);
    return reinterpret_cast<HKEY>(h);
}

// Whether the key exists; false with *error set for a damaged store.
bool KeyExists(int root, const std::wstring& folded, LONG* error) {
    // Roots and built-in keys are answered without reading the file, so a damaged store does not
    // hide them.
    if (folded.empty() || IsBuiltIn(root, folded)) return true;
    Hive hive;
    if (!LoadHive(root, hive)) {
        *error = ERROR_BADDB;
        return false;
    }
    return hive.keys.count(folded) != 0;
}

bool WantsWrite(REGSAM access) { return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00010000 /*DELETE*/)) != 0; }

std::wstring SubPath(LPCWSTR subKey) { return NormalizePath(subKey ? subKey : L""); }

}  // namespace

namespace Registry {

std::string StoreFolder() { return XdgDirs::ConfigHome() + "/Tovanel/registry/"; }

}  // namespace Registry

LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, REGSAM access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle base;
    if (!Lookup(parent, base)) return ERROR_INVALID_HANDLE;
    const std::wstring path = JoinPath(base.path, SubPath(subKey));
    const std::wstring folded = Fold(path);
    // KeyExists sets error only for a damaged store, so this starting value is what a plain
    // missing key returns.
    LONG error = ERROR_FILE_NOT_FOUND;
    if (!KeyExists(base.root, folded, &error)) return error;
    if (IsVersionKey(base.root, folded) && WantsWrite(access)) return ERROR_ACCESS_DENIED;
    *result = NewHandle(base.root, path, access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, void*, HKEY* result,
                     DWORD* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle base;
    if (!Lookup(parent, base)) return ERROR_INVALID_HANDLE;
    const std::wstring path = JoinPath(base.path, SubPath(subKey));
    const std::wstring folded = Fold(path);
    // Under HKEY_LOCAL_MACHINE the version key and everything below it is refused, even if the
    // call would only open it; the same path under another root is an ordinary key.
    if (IsVersionKey(base.root, folded) || IsUnder(folded, Fold(kVersionKey))) {
        if (base.root == kLocalMachine) return ERROR_ACCESS_DENIED;
    }
    bool created = false;
    LONG rc = ERROR_SUCCESS;
    if (!folded.empty()) {
        rc = EditHive(base.root, [&](Hive& hive, bool& changed) {
            if (hive.keys.count(folded) == 0) {
                // A built-in key counts as already there: creating Run for the first time stores
                // it but reports REG_OPENED_EXISTING_KEY. For a stored key changed stays false, so
                // nothing is written.
                created = !IsBuiltIn(base.root, folded);
                AddWithParents(hive, path);
                changed = true;
            }
            return ERROR_SUCCESS;
        });
    }
    if (rc != ERROR_SUCCESS) return rc;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(base.root, path, access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    if (RootIndex(key) >= 0) return ERROR_SUCCESS;
    // The handle leaves the set under the lock and is freed when owned goes out of scope, so no
    // later Lookup finds a freed object.
    std::unique_ptr<KeyHandle> owned;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        auto it = g_handles.find(reinterpret_cast<KeyHandle*>(key));
        if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
        owned.reset(*it);
        g_handles.erase(it);
    }
    return ERROR_SUCCESS;
}

// Null data asks for the size alone; a buffer that is too small gets ERROR_MORE_DATA, the needed
// size and no bytes. The type is filled in for both cases.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
    KeyHandle h;
    if (!Lookup(key, h)) return ERROR_INVALID_HANDLE;
    if ((h.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    const std::wstring name = Fold(valueName ? valueName : L"");
    Value found;
    if (IsVersionKey(h.root, h.folded)) {
        auto values = VersionValues();
        auto it = values.find(name);
        if (it == values.end()) return ERROR_FILE_NOT_FOUND;
        found = it->second;
    } else {
        Hive hive;
        if (!LoadHive(h.root, hive)) return ERROR_BADDB;
        auto k = hive.keys.find(h.folded);
        // A handle is made only for a key that exists, so its absence now means it was deleted
        // since. Roots and built-in keys may never have been stored and merely lack the value.
        if (k == hive.keys.end()) return h.folded.empty() || IsBuiltIn(h.root, h.folded) ? ERROR_FILE_NOT_FOUND
                                                                                          : ERROR_KEY_DELETED;
        auto v = k->second.values.find(name);
        if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
        found = v->second;
    }
    std::string out = found.bytes;
    // Strings go out as the program's own wchar_t, and size counts those bytes: "ab" with its null
    // is 6 bytes stored but 12 returned when wchar_t has 4.
    if (IsStringType(found.type)) {
        const std::wstring text = FromUtf16Le(found.bytes);
        out.assign(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    }
    if (type) *type = found.type;
    const auto needed = static_cast<DWORD>(out.size());
    if (!data) {
        if (size) *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, out.data(), out.size());
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
    KeyHandle h;
    if (!Lookup(key, h)) return ERROR_INVALID_HANDLE;
    if ((h.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    if (size > 0 && !data) return ERROR_INVALID_PARAMETER;
    Value v;
    v.name = valueName ? valueName : L"";
    v.type = type;
    if (IsStringType(type)) {
        // Counts whole characters only: with a 4-byte wchar_t, a size of 10 gives 2. The text is
        // stored as given, so a terminator is kept only if size covers it.
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (size) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));
        v.bytes = ToUtf16Le(text.data(), text.size());
    } else if (size) {
        v.bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    return EditHive(h.root, [&](Hive& hive, bool& changed) {
        auto k = hive.keys.find(h.folded);
        if (k == hive.keys.end()) {
            // Writing through a handle to a deleted key must not bring the key back. Roots and
            // built-in keys are instead stored at their first write.
            if (!h.folded.empty() && !IsBuiltIn(h.root, h.folded)) return ERROR_KEY_DELETED;
            AddWithParents(hive, h.path);
            k = hive.keys.find(h.folded);
        }
        k->second.values[Fold(v.name)] = v;
        changed = true;
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    KeyHandle h;
    if (!Lookup(key, h)) return ERROR_INVALID_HANDLE;
    if ((h.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
    const std::wstring name = Fold(valueName ? valueName : L"");
    return EditHive(h.root, [&](Hive& hive, bool& changed) {
        auto k = hive.keys.find(h.folded);
        // An absent key and an absent value give the same code, and neither rewrites the file.
        if (k == hive.keys.end() || k->second.values.erase(name) == 0) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

LONG DeleteKey(HKEY parent, LPCWSTR subKey, bool recurse) {
    KeyHandle base;
    if (!Lookup(parent, base)) return ERROR_INVALID_HANDLE;
    const std::wstring path = JoinPath(base.path, SubPath(subKey));
    const std::wstring folded = Fold(path);
    if (folded.empty()) return ERROR_ACCESS_DENIED;  // a root cannot be deleted
    // Ancestors are refused too, since deleting SOFTWARE would take the version key with it.
    if (base.root == kLocalMachine && (IsVersionKey(base.root, folded) || IsUnder(Fold(kVersionKey), folded))) {
        return ERROR_ACCESS_DENIED;
    }
    return EditHive(base.root, [&](Hive& hive, bool& changed) {
        auto k = hive.keys.find(folded);
        // A built-in key that is not stored has nothing to remove, so the delete succeeds and
        // KeyExists still reports the key.
        if (k == hive.keys.end()) return IsBuiltIn(base.root, folded) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
        // Values count as children here, so a delete without recurse also refuses a key that holds
        // only values.
        bool hasChildren = !k->second.values.empty();
        for (const auto& [other, key] : hive.keys) {
            if (IsUnder(other, folded)) hasChildren = true;
        }
        if (hasChildren && !recurse) return ERROR_KEY_HAS_CHILDREN;
        // The whole map is scanned because descendants need not directly follow their parent: "a
        // b" sorts between "a" and "a\c", as a space comes before a backslash.
        for (auto it = hive.keys.begin(); it != hive.keys.end();) {
            if (it->first == folded || IsUnder(it->first, folded)) {
                it = hive.keys.erase(it);
            } else {
                ++it;
            }
        }
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LONG SHDeleteEmptyKeyW(HKEY parent, LPCWSTR subKey) { return DeleteKey(parent, subKey, false); }

LONG SHDeleteKeyW(HKEY parent, LPCWSTR subKey) { return DeleteKey(parent, subKey, true); }
