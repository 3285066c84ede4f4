/*
 * Drives real mirror frames from a test: a message-only window passes messages to the factory,
 * records the reports, and owns the resulting pairs of frame and video window. A creation request
 * enters the pair in a table. The frame's finished report takes it out, destroys both windows and
 * marks the frame gone, which is what the closing waits look for. Those waits pump messages, so
 * everything runs on one UI thread.
 */
#include "FrameHarness.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>

#include "PlayWndHarness.h"
#include "support/QtPump.h"

namespace ft {

FrameTestHost::FrameTestHost() {
    CreateMessageOnly(L"FrameTestHost");
    SetMainDlgPort(this);
    // The move tip and reverse control at the start are the toolbar's: off here.
    settings.knowtip = 3;
    settings.adbcontrol = false;
    // The factory gets the window handle and the address of settings, so the window must exist by
    // now, and a test can still change settings before it makes a frame.
    factory = std::make_unique<MirrorFrameFactory>(m_hWnd, &settings, xt::Handler());
}

FrameTestHost::~FrameTestHost() {
    // Closing a frame erases its entry from m_frames while messages are pumped, so the loop runs
    // over a copy of the keys. This host must still be the main window then, to receive the
    // finished reports.
    std::vector<SDlgFrame*> open;
    for (const auto& [frame, play] : m_frames) open.push_back(frame);
    for (SDlgFrame* frame : open) CloseAndWait(frame);
    SetMainDlgPort(nullptr);
    DestroyWindow();
    // The condition is never true, so this simply pumps for the full 20 ms.
    testsupport::PumpUntil([] { return false; }, 20);
}

bool FrameTestHost::MakeFrame(SDlgFrame** frame, SDlgPlayWnd** play) {
    SDlgFrame* f = nullptr;
    SDlgPlayWnd* p = nullptr;
    // Sent, not posted: both pointers are filled and the pair is in m_frames before this returns.
    const LRESULT rc = ::SendMessageW(m_hWnd, UM_CREATE_MIRROR_WINDOWS, reinterpret_cast<WPARAM>(&p),
                                      reinterpret_cast<LPARAM>(&f));
    if (frame) *frame = f;
    if (play) *play = p;
    return rc == 0 && f && p;
}

bool FrameTestHost::MakeRenderingFrame(SDlgFrame** frame, SDlgPlayWnd** play) {
    if (!MakeFrame(frame, play)) return false;
    ::ShowWindow((*frame)->m_hWnd, SW_SHOWNORMAL);
    (*frame)->VideoCache().Open(nullptr);
    (*play)->StartRender(&(*frame)->VideoCache());
    xt::Push((*frame)->VideoCache(), xt::MakeSolidFrame(QColor(0, 0, 255), 64, 128));
    SDlgPlayWnd* p = *play;
    return testsupport::PumpUntil([&] { return p->GetPresentCount() > 0; });
}

BOOL FrameTestHost::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                         DWORD) {
    switch (uMsg) {
    case UM_SESSION_STARTED:
    case UM_SESSION_STOPPED:
    case UM_FRAME_FINISHED:
        reports.push_back({uMsg, reinterpret_cast<SDlgFrame*>(wParam), wParam, L""});
        break;
    case UM_DISCONNECT_TEXT:
        // Here the frame travels in lParam and the text in wParam. The text is copied, while wp
        // keeps just the address.
        reports.push_back({uMsg, reinterpret_cast<SDlgFrame*>(lParam), wParam,
                           wParam ? *reinterpret_cast<const std::wstring*>(wParam) : L""});
        break;
    case UM_DEVICE_LIMIT:
    case UM_USBMUXD:
    case UM_PLAYWND_DESTROYED:
    case UM_AUDIO_INIT_FAILED:
        reports.push_back({uMsg, nullptr, wParam, L""});
        break;
    default:
        break;
    }
    // The callback runs before the finished frame is destroyed below, so it can still use the
    // frame. A message that added no report does not repeat the last one.
    if (onReport && reports.size() > m_reported) onReport(reports.back());
    m_reported = reports.size();
    // Messages of the window's own creation come before the factory exists.
    if (factory && factory->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) {
        if (uMsg == UM_CREATE_MIRROR_WINDOWS && lResult == 0) {
            // Whoever asked (the test, or a page stand-in on a link's thread),
            // the page's table takes the pair.
            SDlgPlayWnd* play = *reinterpret_cast<SDlgPlayWnd**>(wParam);
            SDlgFrame* frame = *reinterpret_cast<SDlgFrame**>(lParam);
            m_frames[frame] = play;
            m_gone.erase(frame);  // a new frame may take an ended one's address
        }
        return TRUE;
    }
    if (uMsg == UM_FRAME_FINISHED) {
        // The page destroys the frame's windows, the frame first.
        auto* frame = reinterpret_cast<SDlgFrame*>(wParam);
        auto it = m_frames.find(frame);
        if (it != m_frames.end()) {
            SDlgPlayWnd* playWnd = it->second;
            HWND play = playWnd->m_hWnd;
            // Erased before the windows go, so a repeated finished report finds no entry and
            // destroys nothing twice.
            m_frames.erase(it);
            ::DestroyWindow(frame->m_hWnd);
            if (betweenWindows) betweenWindows(playWnd);
            ::DestroyWindow(play);
            // Set last: Gone() turns true only after both windows are destroyed. The pointer is
            // now just a key.
            m_gone[frame] = true;
        }
        lResult = 0;
        return TRUE;
    }
    if (uMsg == UM_QUERY_NO_FRAMES) {
        lResult = factory->OnQueryNoFrames();
        return TRUE;
    }
    return FALSE;
}

size_t FrameTestHost::Count(UINT msg, SDlgFrame* frame) const {
    return static_cast<size_t>(std::count_if(reports.begin(), reports.end(), [&](const Report& r) {
        return r.msg == msg && (!frame || r.frame == frame);
    }));
}

int FrameTestHost::IndexOf(UINT msg, SDlgFrame* frame) const {
    for (size_t i = 0; i < reports.size(); ++i)
        if (reports[i].msg == msg && (!frame || reports[i].frame == frame)) return static_cast<int>(i);
    return -1;
}

bool FrameTestHost::WaitFor(UINT msg, SDlgFrame* frame, int ceilingMs) {
    return testsupport::PumpUntil([&] { return Count(msg, frame) > 0; }, ceilingMs);
}

bool FrameTestHost::CloseAndWait(SDlgFrame* frame, int ceilingMs) {
    // An ended frame gives true at once and an unknown one false, without touching the pointer.
    if (!m_frames.count(frame)) return Gone(frame);
    ::PostMessageW(frame->m_hWnd, UM_CLOSE_FRAME, 0, 0);
    return testsupport::PumpUntil([&] { return Gone(frame); }, ceilingMs);
}

namespace {
int CountEntries(const char* folder) {
    int n = 0;
    if (DIR* d = opendir(folder)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
}  // namespace

std::string ThreadNames() {
    std::string names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            // A thread that ended since the listing leaves an empty name, so only its comma is
            // added.
            std::getline(comm, name);
            names += name + ",";
        }
        closedir(d);
    }
    return names;
}

int ThreadCount() { return CountEntries("/proc/self/task"); }
// With descriptors 0, 1 and 2 open, the listing opens a fourth, counts 4 and gives 3.
int DescriptorCount() { return CountEntries("/proc/self/fd") - 1; }  // less the folder being read

}  // namespace ft
