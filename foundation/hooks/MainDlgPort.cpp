/*
 * Returns the installed main window port, or a stateless default while the pointer is null; the
 * port is not owned and must outlive its use.
 */
#include "foundation/hooks/MainDlgPort.h"

#include <atomic>

namespace {
class NoMainDlg : public IMainDlgPort {
public:
    HWND GetHwnd() override { return nullptr; }
    bool IsSimulatedKeyboard() override { return false; }
};

NoMainDlg g_default;
std::atomic<IMainDlgPort*> g_port{nullptr};
}  // namespace

void SetMainDlgPort(IMainDlgPort* port) { g_port.store(port); }

IMainDlgPort* GetMainDlg() {
    IMainDlgPort* p = g_port.load();
    return p ? p : &g_default;
}
