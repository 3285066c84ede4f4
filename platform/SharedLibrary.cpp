#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

SharedLibrary::SharedLibrary(const std::string& name) {
    // Symbols stay local: the library's names must not step in for anything
    // the program resolved already.
    m_handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_handle) {
        const char* why = dlerror();
        m_error = why ? why : "cannot be loaded";
    }
}

SharedLibrary::~SharedLibrary() {
    if (m_handle) dlclose(m_handle);
}

void* SharedLibrary::Symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

}  // namespace platform
