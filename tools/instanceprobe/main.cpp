// instanceprobe <instance name> <timeout ms>
// First copy: prints "ready", shows a minimised window of class
// "MainClsTovanel" titled "Tovanel投屏", prints "raised" and exits 0 once a
// later copy brought it back to the front (3 when nothing came in time).
// Later copies: ask the first to raise its window and exit 0.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/text/StringConvert.h"
#include "foundation/window/CSingleExe.h"
#include "platform/qt/CMessageWindow.h"
#include "platform/qt/QtAppHost.h"

namespace {

class ProbeWindow : public CMessageWindow {
public:
    BEGIN_MSG_MAP(ProbeWindow)
        MESSAGE_HANDLER(WM_SIZE, OnSize)
        MESSAGE_HANDLER(WM_TIMER, OnTimer)
    END_MSG_MAP()

    bool minimized = false;

private:
    LRESULT OnSize(UINT, WPARAM wp, LPARAM, BOOL&) {
        if (wp == SIZE_MINIMIZED) {
            minimized = true;
        } else if (minimized && ::IsWindowVisible(m_hWnd) && !::IsIconic(m_hWnd)) {
            std::printf("raised\n");
            std::fflush(stdout);
            PostQuitMessage(0);
        }
        return 0;
    }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) {
        PostQuitMessage(3);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    EnsureQApplication();
    CQtWindowBackend::Install();
    CSingleExe single(Utf82UnicodeStr(argv[1]), L"MainClsTovanel", L"Tovanel投屏");
    // A later copy asks for as long as the first copy waits to be asked.
    single.SetWaitTime(std::atoi(argv[2]));
    if (!single.Create()) return 0;  // another copy runs; it has been asked to come forward

    ProbeWindow wnd;
    WindowCreateInfo info;
    info.className = L"MainClsTovanel";
    info.title = L"Tovanel投屏";
    info.rect = RECT{0, 0, 300, 200};
    if (!wnd.Create(info)) return 4;
    ShowWindow(wnd.m_hWnd, SW_MINIMIZE);
    SetTimer(wnd.m_hWnd, 1, static_cast<UINT>(std::atoi(argv[2])), nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    CMessageLoop loop;
    int code = loop.Run();
    wnd.DestroyWindow();
    return code;
}
