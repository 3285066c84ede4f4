/*
 * Maps each open frame to its video window under one mutex that every method takes for itself, so
 * a single call is atomic but two calls in a row are not.
 */
#include "app/frame/MirrorFrameTable.h"

bool MirrorFrameTable::IsDeviceLimitReached() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size() >= kMaxFrames;
}

bool MirrorFrameTable::Add(SDlgFrame* frame, SDlgPlayWnd* playWnd) {
    if (!frame) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested under the same lock as the insert, so two callers cannot both take the fifth place;
    // at five even a frame already listed is refused here.
    if (m_frames.size() >= kMaxFrames) return false;
    return m_frames.emplace(frame, playWnd).second;
}

bool MirrorFrameTable::Remove(SDlgFrame* frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.erase(frame) != 0;
}

bool MirrorFrameTable::Contains(SDlgFrame* frame) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.count(frame) != 0;
}

SDlgPlayWnd* MirrorFrameTable::PlayWndOf(SDlgFrame* frame) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_frames.find(frame);
    return it == m_frames.end() ? nullptr : it->second;
}

size_t MirrorFrameTable::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames.size();
}
