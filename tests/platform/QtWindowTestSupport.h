#pragma once
// Shared by the message-layer tests: the QApplication (offscreen in tests),
// the installed backend, and a way to let the UI thread's event loop run.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "support/QtPump.h"
#include "platform/qt/CMessageWindow.h"
#include "platform/qt/QtAppHost.h"

namespace qtwin {

inline void SetupQt() {
    EnsureQApplication();
    CQtWindowBackend::Install();
}

using testsupport::PumpFor;
using testsupport::PumpUntil;

// A window whose messages are recorded and may be answered by test code.
class RecordingWindow : public CMessageWindow {
public:
    BOOL ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD = 0) override {
        BOOL handled = TRUE;
        result = OnAny(msg, wp, lp, handled);
        return handled;
    }

    std::map<UINT, std::function<LRESULT(WPARAM, LPARAM, BOOL&)>> handlers;
    std::vector<MSG> seen;
    std::function<void(HWND)> onFinal;

    std::vector<UINT> Messages(UINT only) const {
        std::vector<UINT> out;
        for (auto& m : seen) if (m.message == only) out.push_back(m.message);
        return out;
    }
    size_t Count(UINT msg) const {
        size_t n = 0;
        for (auto& m : seen) n += m.message == msg;
        return n;
    }

    void OnFinalMessage(HWND hwnd) override {
        CMessageWindow::OnFinalMessage(hwnd);
        // The callback may delete this object: call a copy.
        if (auto final = onFinal) final(hwnd);
    }

private:
    LRESULT OnAny(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
        MSG m;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        seen.push_back(m);
        auto it = handlers.find(msg);
        if (it == handlers.end()) {
            handled = FALSE;
            return 0;
        }
        return it->second(wp, lp, handled);
    }
};

inline WindowCreateInfo TopLevel(const std::wstring& cls = L"TestCls", const std::wstring& title = L"t",
                                 HWND parent = nullptr) {
    WindowCreateInfo info;
    info.className = cls;
    info.title = title;
    info.parent = parent;
    info.rect = RECT{10, 20, 210, 120};
    return info;
}

}  // namespace qtwin
