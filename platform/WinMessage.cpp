#include "platform/WinMessage.h"

#include <atomic>

namespace {
std::atomic<IWindowMessageBackend*> g_backend{nullptr};
}

void SetWindowMessageBackend(IWindowMessageBackend* backend) { g_backend.store(backend); }
IWindowMessageBackend* GetWindowMessageBackend() { return g_backend.load(); }

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    IWindowMessageBackend* b = g_backend.load();
    return b ? b->Post(hwnd, msg, wp, lp) : FALSE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    IWindowMessageBackend* b = g_backend.load();
    return b ? b->Send(hwnd, msg, wp, lp) : 0;
}

BOOL IsWindow(HWND hwnd) {
    IWindowMessageBackend* b = g_backend.load();
    return b ? b->IsWindow(hwnd) : FALSE;
}
