#include "shell/crash/CCatchHelperDll.h"

#include <dlfcn.h>

#include "foundation/hooks/MessageBoxPort.h"
#include "foundation/utility/PathUtil.h"
#include "platform/CodePage.h"

namespace {

std::string LibraryBesideProgram() {
    std::wstring dir;
    if (!GetModuleDir(dir)) return {};
    return CodePage::WideToUtf8(dir) + kCatchHelperFileName;
}

void Complain(const wchar_t* text) { ShowMessageBox(nullptr, text, L"提示", MB_SYSTEMMODAL); }

}  // namespace

CCatchHelperDll::CCatchHelperDll() : CCatchHelperDll(LibraryBesideProgram()) {}

CCatchHelperDll::CCatchHelperDll(const std::string& libraryPath) : m_path(libraryPath) {
    InitMembers();
    Load();
}

// The library stays loaded: its handlers must outlive every other object.
CCatchHelperDll::~CCatchHelperDll() = default;

bool CCatchHelperDll::Reset() {
    Unload();
    return true;
}

bool CCatchHelperDll::Load() {
    Reset();
    // A full path only, never a search of the system's library folders.
    // Never unmapped: once an observer is registered its signal handlers live
    // in it.
    if (!m_path.empty() && m_path[0] == '/') m_module = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_module) {
        Complain(L"无法加载DLL,catchhelper.dll");
        return false;
    }
    m_export = reinterpret_cast<GetBLLDumpCatchMgrExportInterfaceFn>(dlsym(m_module, "getBLLDumpCatchMgrExportInterface"));
    if (!m_export) {
        Complain(L"无法获取导出函数,getBLLDumpCatchMgrExportInterface");
        return false;
    }
    m_interface = m_export();
    if (!m_interface) {
        Complain(L"函数返回空,getBLLDumpCatchMgrExportInterface");
        return false;
    }
    return true;
}

bool CCatchHelperDll::FreeDll() {
    if (!m_module) return false;
    const bool freed = dlclose(m_module) == 0;
    m_module = nullptr;
    return freed;
}

void CCatchHelperDll::InitMembers() {
    m_module = nullptr;
    m_export = nullptr;
    m_interface = nullptr;
}

void CCatchHelperDll::Unload() {
    FreeDll();
    InitMembers();
}
