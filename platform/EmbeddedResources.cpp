/*
 * Finds a resource's bytes by type and name, both folded to ASCII upper case so that every source
 * compares the same keys. Load copies the bytes out, and the first source that holds the key ends
 * the search. The build's file entries are registered once, on the first Load or Unregister.
 */
#include "platform/EmbeddedResources.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

namespace EmbeddedResources {
namespace {

std::wstring Folded(const std::wstring& s) {
    std::wstring out(s);
    for (wchar_t& c : out)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    return out;
}

using Key = std::pair<std::wstring, std::wstring>;

Key MakeKey(const std::wstring& type, const std::wstring& name) { return {Folded(type), Folded(name)}; }

// blobs holds the caller's pointer and size without copying the data; files holds only paths,
// which are opened at load time.
struct Registry {
    std::mutex lock;
    std::map<Key, std::pair<const void*, size_t>> blobs;
    std::map<Key, std::string> files;
};

Registry& TheRegistry() {
    static Registry r;
    return r;
}

// Callers run this before they take the registry lock, because RegisterFile takes that same
// non-recursive lock.
void EnsureBuiltinFiles() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterBuiltinFiles(); });
}

std::string ProgramDir() {
    char buf[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length. The
    // folder keeps its slash for appending: /opt/app/main gives /opt/app/.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return false;
    bytes = buf.str();
    return true;
}

}  // namespace

std::wstring IdName(int id) { return L"#" + std::to_wstring(id); }

void Register(const std::wstring& type, const std::wstring& name, const void* data, size_t size) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.blobs[MakeKey(type, name)] = {data, size};
}

void RegisterFile(const std::wstring& type, const std::wstring& name, const std::string& relativePath) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.files[MakeKey(type, name)] = relativePath;
}

void Unregister(const std::wstring& type, const std::wstring& name) {
    // The built-in file entries must be there before the erase; otherwise the next Load would
    // register the erased one again.
    EnsureBuiltinFiles();
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.blobs.erase(MakeKey(type, name));
    r.files.erase(MakeKey(type, name));
}

bool Load(const std::wstring& type, const std::wstring& name, std::string& bytes) {
    EnsureBuiltinFiles();
    Key key = MakeKey(type, name);
    std::string file;
    {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> g(r.lock);
        auto blob = r.blobs.find(key);
        if (blob != r.blobs.end()) {
            // Copied under the lock, so Unregister cannot return, and the owner cannot free the
            // data, while it is being read.
            bytes.assign(static_cast<const char*>(blob->second.first), blob->second.second);
            return true;
        }
        // Only the path is noted here, since the generated table still comes before files. The
        // file itself is read after the lock is released, so a slow disk does not hold up other
        // threads.
        auto f = r.files.find(key);
        if (f != r.files.end()) file = f->second;
    }
    size_t count = 0;
    const Blob* table = BuiltinTable(&count);
    for (size_t i = 0; i < count; ++i) {
        if (MakeKey(table[i].type, table[i].name) == key) {
            bytes.assign(reinterpret_cast<const char*>(table[i].data), table[i].size);
            return true;
        }
    }
    if (file.empty()) return false;
    std::string path = file[0] == '/' ? file : ProgramDir() + file;
    return ReadFile(path, bytes);
}

}  // namespace EmbeddedResources
