/*
 * Places a window over another and sends session-row records, keeping no state between calls.
 */
#include "app/pages/PageMainWindow.h"

#include "app/frame/FramePlacement.h"
#include "app/pages/DeviceListItem.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"

void CenterWindowOn(HWND window, HWND on) {
    RECT w{}, o{};
    if (!::GetWindowRect(window, &w) || !::GetWindowRect(on, &o)) return;
    const int width = w.right - w.left;
    const int height = w.bottom - w.top;
    // A window 400 wide on one 800 wide with its left edge at 100 gets x = 100 + 400 / 2 = 300.
    const int x = o.left + ((o.right - o.left) - width) / 2;
    const int y = o.top + ((o.bottom - o.top) - height) / 2;
    // A window taller than the one it centres on must not hang off the screen.
    const SOUI::CRect placed = FramePlacement::KeepInsideWorkArea(SOUI::CRect(x, y, x + width, y + height),
                                                                  FramePlacement::WorkAreaOf(on));
    ::SetWindowPos(window, nullptr, placed.left, placed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The record lives on this stack, which works because SendMessageW returns only after the receiver
// has handled it. A caller must not hold a lock the receiver needs.
void SendDeviceListUpdate(HWND mainWnd, SDlgFrame* frame, int state, bool iPhone, const std::wstring& name) {
    DeviceListItem item;
    item.name = name;
    item.iPhone = iPhone;
    item.state = state;
    item.frame = frame;
    ::SendMessageW(mainWnd, UM_DEVICE_LIST_UPDATE, reinterpret_cast<WPARAM>(&item), 0);
}
