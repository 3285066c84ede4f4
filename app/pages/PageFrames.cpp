/*
 * Tracks a page's frames from Add to OnFrameFinished and turns their messages into calls on the
 * main window and row updates. A stop closes the frame and marks it in m_stopped; the finish
 * message then forgets and destroys it. The handlers decide under the lock and call out after
 * releasing it, since a sent row update returns only when the main window has handled it.
 */
#include "app/pages/PageFrames.h"

#include "app/pages/PageMainWindow.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "shell/statistics/CBLLCollectReport.h"

void PageFrames::Add(SDlgFrame* frame, SDlgPlayWnd* playWnd) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_frames[frame] = playWnd;
}

bool PageFrames::Has(SDlgFrame* frame) {
    std::lock_guard<std::mutex> lock(m_lock);
    return frame && m_frames.count(frame) != 0;
}

size_t PageFrames::Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames.size();
}

bool PageFrames::OnSessionStopped(IPageMainWindow* main, SDlgFrame* frame) {
    if (!main || !frame) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_frames.count(frame)) return false;
        // insert reports false for a frame already marked, so a repeated stop counts as handled
        // without a second report or close.
        if (!m_stopped.insert(frame).second) return true;
    }
    ReportMirrorUsage(main->GetFrameUsage(frame), m_iPhone);
    main->CloseFrame(frame);
    // 4 is DeviceListItem::kRemove.
    SendDeviceListUpdate(main->GetPageHostHwnd(), frame, 4, m_iPhone);
    return true;
}

bool PageFrames::OnSessionStarted(IPageMainWindow* main, SDlgFrame* frame, bool* shown) {
    *shown = false;
    if (!main || !frame) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_frames.count(frame)) return false;
        if (m_stopped.count(frame)) return true;
    }
    const HWND hwnd = main->GetFrameHwnd(frame);
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    CenterWindowOn(hwnd, main->GetPageHostHwnd());
    *shown = true;
    return true;
}

bool PageFrames::OnFrameMessage(IPageMainWindow* main, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case UM_SESSION_STOPPED:
        return OnSessionStopped(main, reinterpret_cast<SDlgFrame*>(wParam));
    case UM_FRAME_FINISHED:
        return OnFrameFinished(main, reinterpret_cast<SDlgFrame*>(wParam));
    case UM_DISCONNECT_TEXT:
        // The frame travels in lParam here, since wParam holds the text.
        return OnDisconnectText(main, reinterpret_cast<const std::wstring*>(wParam),
                                reinterpret_cast<SDlgFrame*>(lParam));
    default:
        return false;
    }
}

bool PageFrames::OnFrameFinished(IPageMainWindow* main, SDlgFrame* frame) {
    SDlgPlayWnd* playWnd = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_frames.find(frame);
        if (!frame || it == m_frames.end()) return false;
        playWnd = it->second;
        m_frames.erase(it);
        // A later frame may get the same address; a mark left behind would make its first stop
        // look like a repeat.
        m_stopped.erase(frame);
    }
    if (main) main->DestroyFrameWindows(frame, playWnd);
    return true;
}

bool PageFrames::OnDisconnectText(IPageMainWindow* main, const std::wstring* reason, SDlgFrame* frame) {
    // Has takes m_lock itself, and a std::mutex must not be locked twice by one thread, so call
    // this without the lock held.
    if (!main || !reason || reason->empty() || !Has(frame)) return false;
    // The phone ended a session that ran: a normal end, whose row goes with
    // the session's stop rather than staying as a failure.
    if (!m_iPhone && IsStreamEnd(*reason) && main->HasSessionStarted(frame)) return true;
    // 3 is DeviceListItem::kFailed.
    SendDeviceListUpdate(main->GetPageHostHwnd(), frame, 3, m_iPhone);
    return true;
}

bool PageFrames::IsStreamEnd(const std::wstring& reason) { return reason == L"msg:video" || reason == L"msg:audio"; }

void PageFrames::PostCloseToAll(IPageMainWindow* main) {
    if (!main) return;
    std::lock_guard<std::mutex> lock(m_lock);
    // PostMessageW does not wait for the frames to close; their entries stay until
    // OnFrameFinished.
    for (const auto& entry : m_frames) ::PostMessageW(main->GetFrameHwnd(entry.first), UM_CLOSE_FRAME, 0, 0);
}
