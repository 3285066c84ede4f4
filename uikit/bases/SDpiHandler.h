#pragma once
// SDpiHandler<T>: the DPI side of a host window T (T derives from it and
// from SHostWnd). The window opens at its monitor's scale, keeping its
// centre, and follows DPI changes of the desktop:
// - WM_INITDIALOG: s = the toolkit step of the window's DPI; the window's
//   size times s / 100 centred on its old centre goes to OnScaleChanged
//   (not handled: the window's own map sees the message too).
// - WM_DPICHANGED: OnDpiChanged with the new DPI (high word of wParam) and
//   the suggested rectangle.
// - OnScaleChanged(s, rc): nothing when the root already has scale s;
//   otherwise the root control is rescaled (message 2024 straight to the
//   root, so it never goes through a host's forwarding of user messages) and
//   the window gets its size times s / old scale, at least its minimum size
//   at s, at rc's top-left corner.
// UI thread only.
#include <algorithm>

#include "platform/WinMessage.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SHostWnd.h"

namespace SOUI {

template <class T>
class SDpiHandler {
public:
    virtual ~SDpiHandler() = default;

    virtual void OnScaleChanged(int scale, const RECT* rc) {
        T* self = static_cast<T*>(this);
        SWindow* root = self->GetRoot();
        HWND hwnd = self->m_hWnd;
        if (!root || !hwnd) return;
        int old = root->GetScale();
        if (old == scale || old <= 0) return;
        double factor = static_cast<double>(scale) / old;
        RECT now{};
        ::GetWindowRect(hwnd, &now);
        int width = static_cast<int>((now.right - now.left) * factor);
        int height = static_cast<int>((now.bottom - now.top) * factor);
        CSize minSize = self->GetMinSize(scale);
        root->SSendMessage(UM_SETSCALE, static_cast<WPARAM>(scale));
        self->UpdateLayoutNow(true);
        RECT at = rc ? *rc : now;
        ::SetWindowPos(hwnd, nullptr, at.left, at.top, std::max<int>(width, minSize.cx),
                       std::max<int>(height, minSize.cy), SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void OnDpiChanged(WPARAM wp, const RECT* suggested) {
        int scale = NormalizeScale(static_cast<int>(HIWORD(wp)) * 100 / 96);
        OnScaleChanged(scale, suggested);
    }

    // The DPI message map; TRUE when it handled the message.
    BOOL ProcessDpiMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
        if (msg == WM_INITDIALOG) {
            int scale = NormalizeScale(GetWindowDpiScale(hwnd));
            RECT now{};
            ::GetWindowRect(hwnd, &now);
            int width = (now.right - now.left) * scale / 100;
            int height = (now.bottom - now.top) * scale / 100;
            int cx = (now.left + now.right) / 2, cy = (now.top + now.bottom) / 2;
            RECT rc{cx - width / 2, cy - height / 2, cx - width / 2 + width, cy - height / 2 + height};
            OnScaleChanged(scale, &rc);
            result = 0;
            return FALSE;
        }
        if (msg == WM_DPICHANGED) {
            OnDpiChanged(wp, reinterpret_cast<const RECT*>(lp));
            result = 0;
            return TRUE;
        }
        return FALSE;
    }
};

}  // namespace SOUI
