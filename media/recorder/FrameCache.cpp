/*
 * Gathers what a mirror frame's decoders and drawing deliver and hands it out as independent
 * references. The two sinks forward each decoded frame to PushVideo, which replaces the previous
 * picture, or to PushAudio, which queues it while caching is on. Reset and SetPaint build a new
 * overlay first and swap it in under the mutex together with its blank flag. The getters clone
 * under the same mutex, so a caller's frame outlives the next replacement; clones share pixel
 * buffers, which is why ClearPaint may not write in place blindly.
 */
#include "media/recorder/FrameCache.h"

#include <cstring>
#include <new>

namespace MediaCache {

bool VideoFrameSink::PushFrame(AVFrame* frame) {
    m_owner->PushVideo(frame);
    return true;
}

// True even when the frame was dropped, because caching is off or the queue is full: a lost sound
// frame is not reported to the decoder.
bool AudioFrameSink::PushFrame(AVFrame* frame) {
    m_owner->PushAudio(frame);
    return true;
}

FrameCache::FrameCache()
    : m_audioSink(this),
      m_videoSink(this),
      m_videoFrame(media::MakeFrame()),
      m_paintFrame(media::MakeFrame()),
      m_audioQueue(kAudioQueueFrames, 0) {
    if (!m_videoFrame || !m_paintFrame)
        throw std::bad_alloc();
}

int FrameCache::Reset() {
    m_audioQueue.Clear();
    m_audioCaching = true;
    media::AVFramePtr paint = media::MakeFrame();
    if (!paint)
        return AVERROR(ENOMEM);
    paint->format = AV_PIX_FMT_BGRA;
    paint->width = kInitialPaintSize;
    paint->height = kInitialPaintSize;
    int ret = av_frame_get_buffer(paint.get(), 0);
    if (ret < 0)
        return ret;
    // Row by row, since linesize may be padded beyond the 400 bytes that 100 pixels take.
    for (int y = 0; y < paint->height; ++y)
        std::memset(paint->data[0] + static_cast<ptrdiff_t>(y) * paint->linesize[0], 0, paint->width * 4);
    std::lock_guard<std::mutex> lock(m_mutex);
    // av_frame_move_ref overwrites its target without freeing it, so the old overlay has to be
    // released first.
    av_frame_unref(m_paintFrame.get());
    av_frame_move_ref(m_paintFrame.get(), paint.get());
    m_paintBlank = true;
    return 0;
}

int FrameCache::SetPaint(const uint8_t* bgra, int width, int height, int stride) {
    // A row needs at least width * 4 bytes, 400 for 100 pixels; bottom-up bitmaps with a negative
    // stride are refused too.
    if (!bgra || width <= 0 || height <= 0 || stride < width * 4)
        return AVERROR(EINVAL);
    media::AVFramePtr paint = media::MakeFrame();
    if (!paint)
        return AVERROR(ENOMEM);
    paint->format = AV_PIX_FMT_BGRA;
    paint->width = width;
    paint->height = height;
    int ret = av_frame_get_buffer(paint.get(), 0);
    if (ret < 0)
        return ret;
    // Whether any pixel shows: a blank drawing is left out of the recording's
    // filter graph, which saves compositing every picture.
    bool blank = true;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = bgra + static_cast<ptrdiff_t>(y) * stride;
        std::memcpy(paint->data[0] + static_cast<ptrdiff_t>(y) * paint->linesize[0], src,
                    static_cast<size_t>(width) * 4);
        // Byte 3 of a BGRA pixel is its alpha. The scan stops at the first visible pixel while the
        // remaining rows are still copied.
        for (int x = 0; x < width && blank; ++x)
            blank = src[x * 4 + 3] == 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    av_frame_unref(m_paintFrame.get());
    av_frame_move_ref(m_paintFrame.get(), paint.get());
    m_paintBlank = blank;
    return 0;
}

void FrameCache::ClearPaint() {
    std::lock_guard<std::mutex> lock(m_mutex);
    AVFrame* f = m_paintFrame.get();
    // A copy handed out shares the pixel buffer: writable first, so the copy
    // keeps the drawing and only the cache's overlay is cleared.
    if (!f->buf[0] || av_frame_make_writable(f) < 0)
        return;
    for (int y = 0; y < f->height; ++y)
        std::memset(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], 0, static_cast<size_t>(f->width) * 4);
    m_paintBlank = true;
}

AVFrame* FrameCache::GetVideoFrame() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_videoFrame->buf[0])
        return nullptr;
    return av_frame_clone(m_videoFrame.get());
}

AVFrame* FrameCache::GetPaintFrame(bool* blank) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (blank)
        *blank = m_paintBlank;
    if (!m_paintFrame->buf[0])
        return nullptr;
    return av_frame_clone(m_paintFrame.get());
}

AVFrame* FrameCache::PopAudioFrame() {
    AVFrame* oldest = m_audioQueue.Peek();
    if (!oldest)
        return nullptr;
    // Only this thread pops, so the peeked slot stays put until the pop.
    AVFrame* copy = av_frame_clone(oldest);
    // Popped even when the clone failed: that frame is lost and the caller gets null, as for an
    // empty queue.
    m_audioQueue.Pop();
    return copy;
}

void FrameCache::PushVideo(AVFrame* frame) {
    std::lock_guard<std::mutex> lock(m_mutex);
    av_frame_unref(m_videoFrame.get());
    av_frame_ref(m_videoFrame.get(), frame);
}

void FrameCache::PushAudio(AVFrame* frame) {
    if (!m_audioCaching)
        return;
    media::AVFramePtr copy(av_frame_clone(frame));
    if (!copy)
        return;
    // A full queue refuses the frame; the owner frees it.
    m_audioQueue.Push(copy.get(), 0);
}

}  // namespace MediaCache
