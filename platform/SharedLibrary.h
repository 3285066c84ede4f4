#pragma once
// Owner of a shared library loaded while the program runs (Windows'
// LoadLibrary): the library stays for the owner's life, and its code stays
// mapped even after that, since threads may still return through it.
#include <string>

namespace platform {

class SharedLibrary {
public:
    // name: a soname ("libfoo.so.8") searched the system's way, or a path.
    explicit SharedLibrary(const std::string& name);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool Loaded() const { return m_handle != nullptr; }
    // Why the load failed (the loader's words); empty when it did not.
    const std::string& Error() const { return m_error; }
    // The address of a symbol, or null (also when not loaded). Any thread.
    void* Symbol(const char* name) const;

private:
    void* m_handle = nullptr;
    std::string m_error;
};

}  // namespace platform
