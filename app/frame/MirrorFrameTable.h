#pragma once
// The main window's table of open mirror frames, each with its video window.
// The UI thread adds and removes; the iPhone page asks IsDeviceLimitReached
// from a receiver thread, so every access takes the table's lock.
#include <cstddef>
#include <map>
#include <mutex>

class SDlgFrame;
class SDlgPlayWnd;

class MirrorFrameTable {
public:
    // At most this many phones are mirrored at once.
    static constexpr size_t kMaxFrames = 5;

    bool IsDeviceLimitReached() const;
    // Adds the pair unless the limit is reached (checked and added in one
    // step); false when refused or when the frame is in the table already.
    bool Add(SDlgFrame* frame, SDlgPlayWnd* playWnd);
    // Removes the frame; false when it was not in the table.
    bool Remove(SDlgFrame* frame);
    bool Contains(SDlgFrame* frame) const;
    // The frame's video window, null for a frame not in the table.
    SDlgPlayWnd* PlayWndOf(SDlgFrame* frame) const;
    size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::map<SDlgFrame*, SDlgPlayWnd*> m_frames;
};
