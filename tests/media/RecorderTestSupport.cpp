/*
 * Paints test pictures and bitmaps, supplies clocks for code under test, and reads recorded files
 * back. Decoding turns pictures into RGB again, so a test can compare a block's mean colour with
 * the one it painted. ManualClock moves when a thread sleeps on it and runs hooks on that thread,
 * while SteppedClock holds its sleepers until the test steps or releases it. The waits made on the
 * test's side give up with false at a time limit.
 */
#include "RecorderTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "support/Waits.h"

namespace rectest {
namespace {

// The casts cut the fraction off. White gives Y 235, black gives 16, 128, 128, and pure red gives
// 81, 90, 239, so comparisons after decoding need some tolerance.
void RgbToYuv(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& u, uint8_t& v) {
    // BT.601, limited range.
    y = static_cast<uint8_t>(16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256);
    u = static_cast<uint8_t>(128 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256);
    v = static_cast<uint8_t>(128 + (112.439 * r - 94.154 * g - 18.285 * b) / 256);
}

}  // namespace

media::AVFramePtr MakePicture(int width, int height, uint8_t r, uint8_t g, uint8_t b, AVPixelFormat format) {
    media::AVFramePtr f = media::MakeFrame();
    f->format = format;
    f->width = width;
    f->height = height;
    f->color_range = AVCOL_RANGE_MPEG;
    // Format and size must be set first, as the plane sizes come from them. Rows may be padded
    // beyond the width, hence the steps by linesize in PaintBlock.
    av_frame_get_buffer(f.get(), 0);
    PaintBlock(f.get(), 0, 0, width, height, r, g, b);
    return f;
}

void PaintBlock(AVFrame* f, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t Y, U, V;
    RgbToYuv(r, g, b, Y, U, V);
    for (int row = y; row < y + h; ++row)
        std::memset(f->data[0] + static_cast<ptrdiff_t>(row) * f->linesize[0] + x, Y, w);
    // Chroma has half the rows and columns: y = 2 with h = 4 covers luma rows 2 to 5 and chroma
    // rows 1 and 2. Nothing is clipped, so the block must lie inside the picture.
    for (int row = y / 2; row < (y + h) / 2; ++row) {
        std::memset(f->data[1] + static_cast<ptrdiff_t>(row) * f->linesize[1] + x / 2, U, w / 2);
        std::memset(f->data[2] + static_cast<ptrdiff_t>(row) * f->linesize[2] + x / 2, V, w / 2);
    }
}

void Bitmap::Fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            uint8_t* p = bits.data() + static_cast<size_t>(row) * stride + col * 4;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = a;
        }
    }
}

Bitmap MakeBitmap(int width, int height, int stride) {
    Bitmap bm;
    bm.width = width;
    bm.height = height;
    // Stride is in bytes. Zero or less means packed rows, so width 10 gives 40; a larger stride
    // leaves padding after each row.
    bm.stride = stride > 0 ? stride : width * 4;
    bm.bits.assign(static_cast<size_t>(bm.stride) * height, 0);
    return bm;
}

void ManualClock::SleepMs(int ms) {
    // A real pause too, so threads sharing the clock take turns.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    Advance(static_cast<int64_t>(ms) * 1000);
}

void ManualClock::At(int64_t us, std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The time is relative to now, and even a hook at 0 waits for the next Advance.
    m_hooks.emplace_back(m_now.load() + us, std::move(hook));
}

// Due hooks are taken out under the lock but called after it is released, so a hook may itself
// call At or sleep on this clock without a deadlock. Hooks due together run in the order they were
// added, not by their times.
void ManualClock::RunHooks() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t now = m_now.load();
        for (auto it = m_hooks.begin(); it != m_hooks.end();) {
            if (it->first <= now) {
                due.push_back(std::move(it->second));
                it = m_hooks.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& hook : due)
        hook();
}

int64_t SteppedClock::NowUs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_now;
}

void SteppedClock::SleepMs(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_released) {
        m_now += static_cast<int64_t>(ms) * 1000;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return;
    }
    // From 1000000000, SleepMs(10) wakes at 1000010000, so with steps of 4000 us the third one,
    // reaching 1000012000, lets it go.
    const int64_t wake = m_now + static_cast<int64_t>(ms) * 1000;
    const auto it = m_wakes.insert(wake);
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released || m_now >= wake; });
    // After a step, a due entry keeps QuietLocked false until its thread wakes and erases it here,
    // so the next Step can't overtake that thread. Erasing by iterator leaves equal wake-up times
    // of other threads in place.
    m_wakes.erase(it);
    m_changed.notify_all();
}

bool SteppedClock::WaitAsleep() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, testsupport::Ceiling(), [&] { return QuietLocked(); });
}

bool SteppedClock::Step(int64_t us) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, testsupport::Ceiling(), [&] { return QuietLocked(); }))
        return false;
    m_now += us;
    m_changed.notify_all();
    return true;
}

void SteppedClock::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

void ResultWaiter::OnEnCoderEnd() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_calls;
    m_cond.notify_all();
}

bool ResultWaiter::Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Testing the count means a report that came before Wait is not missed.
    return m_cond.wait_for(lock, testsupport::Ceiling(), [&] { return m_calls > 0; });
}

const StreamInfo* FileInfo::Find(AVMediaType type) const {
    for (const StreamInfo& s : streams)
        if (s.type == type)
            return &s;
    return nullptr;
}

FileInfo ReadBack(const std::string& path) {
    FileInfo info;
    AVFormatContext* ic = nullptr;
    AVDictionary* opts = nullptr;
    // Makes the image demuxer take the path literally, so a percent sign isn't read as a sequence
    // pattern.
    av_dict_set(&opts, "pattern_type", "none", 0);
    const int ret = avformat_open_input(&ic, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return info;
    info.opened = true;
    avformat_find_stream_info(ic, nullptr);
    info.format = ic->iformat->name;
    std::vector<int64_t> first(ic->nb_streams, INT64_MAX), end(ic->nb_streams, INT64_MIN);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        StreamInfo s;
        s.type = par->codec_type;
        s.codec = avcodec_get_name(par->codec_id);
        s.width = par->width;
        s.height = par->height;
        s.sampleRate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        s.timeBase = ic->streams[i]->time_base;
        info.streams.push_back(s);
    }
    media::AVPacketPtr pkt = media::MakePacket();
    while (av_read_frame(ic, pkt.get()) >= 0) {
        const int i = pkt->stream_index;
        StreamInfo& s = info.streams[i];
        ++s.packets;
        // A packet with neither timestamp still gets an entry in pts, which keeps that list as
        // long as the packet count, but it is left out of the duration.
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        s.pts.push_back(ts);
        if (ts != AV_NOPTS_VALUE) {
            first[i] = std::min(first[i], ts);
            end[i] = std::max(end[i], ts + std::max<int64_t>(pkt->duration, 0));
        }
        av_packet_unref(pkt.get());
    }
    // With a time base of 1/1000, a first packet at 40 and a last at 960 lasting 40 give (1000 -
    // 40) / 1000 = 0.96 s. A stream without timestamps stays at 0.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        if (first[i] != INT64_MAX)
            info.streams[i].seconds = (end[i] - first[i]) * av_q2d(info.streams[i].timeBase);
    avformat_close_input(&ic);
    return info;
}

void RgbPicture::Mean(int x, int y, int w, int h, double out[3]) const {
    double sum[3] = {0, 0, 0};
    for (int row = y; row < y + h; ++row)
        for (int col = x; col < x + w; ++col)
            for (int c = 0; c < 3; ++c)
                sum[c] += rgb[(static_cast<size_t>(row) * width + col) * 3 + c];
    // The block needs at least one pixel, since its area is the divisor.
    for (int c = 0; c < 3; ++c)
        out[c] = sum[c] / (static_cast<double>(w) * h);
}

std::vector<RgbPicture> DecodePictures(const std::string& path, int maxPictures) {
    std::vector<RgbPicture> out;
    AVFormatContext* ic = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "pattern_type", "none", 0);
    const int ret = avformat_open_input(&ic, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (ret < 0)
        return out;
    avformat_find_stream_info(ic, nullptr);
    const int vs = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (vs < 0) {
        avformat_close_input(&ic);
        return out;
    }
    const AVCodec* codec = avcodec_find_decoder(ic->streams[vs]->codecpar->codec_id);
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(ctx.get(), ic->streams[vs]->codecpar);
    avcodec_open2(ctx.get(), codec, nullptr);
    media::AVPacketPtr pkt = media::MakePacket();
    media::AVFramePtr frame = media::MakeFrame();
    // One packet can yield no picture or several, so this drains the decoder after each send.
    auto take = [&] {
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
            RgbPicture p;
            p.width = frame->width;
            p.height = frame->height;
            p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
            SwsContext* sws = sws_getContext(p.width, p.height, static_cast<AVPixelFormat>(frame->format), p.width,
                                             p.height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {p.rgb.data()};
            int dstStride[1] = {p.width * 3};
            sws_scale(sws, frame->data, frame->linesize, 0, p.height, dst, dstStride);
            sws_freeContext(sws);
            av_frame_unref(frame.get());
            // Pictures past the limit are still decoded, then dropped.
            if (static_cast<int>(out.size()) < maxPictures)
                out.push_back(std::move(p));
        }
    };
    while (av_read_frame(ic, pkt.get()) >= 0) {
        if (pkt->stream_index == vs) {
            avcodec_send_packet(ctx.get(), pkt.get());
            take();
        }
        av_packet_unref(pkt.get());
    }
    // A null packet starts the flush. Decoders may hold pictures back for reordering, and without
    // this the last ones would be missing.
    avcodec_send_packet(ctx.get(), nullptr);
    take();
    avformat_close_input(&ic);
    return out;
}

}  // namespace rectest
