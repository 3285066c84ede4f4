/*
 * Gives AirPlay tests a page that hands out frames, frames that own a session, and recorders that
 * tests can wait on from another thread. When a session starts, TestPage builds a TestFrame, which
 * wires the session's streams through two decoders into counting sinks and registers itself as the
 * session's listener. The recorders share one pattern: data changes under a mutex, a condition
 * variable is notified, and waits check running totals, so something that happened before the wait
 * still counts. Teardown swaps the frame's atomic session pointer to null, so whichever thread
 * gets there first is the one that deletes the session.
 */
#include "IosTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "foundation/utility/winutil/WinUtil.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "support/TestMedia.h"
#include "support/TempDir.h"
#include "support/Waits.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace iostest {

IZvSimController* Sim() {
    // Through the program's own loader first: the controller must belong to
    // the very library instance the program talks to.
    if (!IOS::AirPlayLibrary::Instance().IsLoaded())
        return nullptr;
    std::string path = (testsupport::BinDir() / IOS::AirPlayLibrary::kFileName).string();
    // RTLD_NOLOAD yields a handle only for a library already in the process, so this can't bring
    // in a second copy with its own separate state. The path has to lead to the same file the
    // loader opened, otherwise the result is null.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto get = reinterpret_cast<ZvSimGetControllerFn>(dlsym(handle, "ZvSim_GetController"));
    dlclose(handle);  // the loader keeps its own reference
    IZvSimController* sim = get ? get() : nullptr;
    // The reset happens on each call, so a test that has configured the controller should keep the
    // pointer; calling Sim again would drop its settings.
    if (sim)
        sim->Reset();
    return sim;
}

// ---- EventLog

void EventLog::Add(const std::string& event) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    // Notifying after the lock is released lets a woken waiter take the mutex at once.
    m_cond.notify_all();
}

std::vector<std::string> EventLog::Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

int EventLog::Count(const std::string& event) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
}

// Matches are counted over the whole log, not from the moment of the call: with times = 2 and one
// match already logged, a single further event ends the wait. Returns false if the total is still
// short when the timeout runs out.
bool EventLog::WaitFor(const std::string& event, int timeoutMs, int times) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::count(m_events.begin(), m_events.end(), event) >= times;
    });
}

// ---- RecordingNotify

void RecordingNotify::OnVolume(int percent) {
    // With the callback run first, a test that has waited for "volume:N" knows onVolume has
    // already returned for it.
    if (onVolume)
        onVolume(percent);
    log.Add("volume:" + std::to_string(percent));
}

void RecordingNotify::OnStopped() {
    // Logged before the callback because onStopped may start the teardown; this keeps "stopped"
    // ahead of the "torn down" that such a teardown adds to the same log.
    log.Add("stopped");
    if (onStopped)
        onStopped();
}

void RecordingNotify::OnError(std::wstring tag) { log.Add("error:" + WinUtil::UnicodeToUtf8(tag)); }

// ---- CountingFrameSink

namespace {

// Finds the largest absolute sample over all channels. Planar formats hold one channel per plane,
// packed ones interleave all channels in plane 0: 1024 stereo samples are read as 2 planes of 1024
// values or 1 plane of 2048. Integers are divided by their negative full scale, so a 16-bit -16384
// gives 0.5. A sample format not listed in the switch gives 0, the same as silence.
double PeakOf(const AVFrame* f) {
    int channels = f->ch_layout.nb_channels;
    bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
    int planes = planar ? channels : 1;
    int perPlane = planar ? f->nb_samples : f->nb_samples * channels;
    double peak = 0;
    for (int p = 0; p < planes; ++p) {
        for (int i = 0; i < perPlane; ++i) {
            double v = 0;
            switch (f->format) {
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S16P:
                v = reinterpret_cast<const int16_t*>(f->data[p])[i] / 32768.0;
                break;
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_S32P:
                v = reinterpret_cast<const int32_t*>(f->data[p])[i] / 2147483648.0;
                break;
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_FLTP:
                v = reinterpret_cast<const float*>(f->data[p])[i];
                break;
            default:
                break;
            }
            peak = std::max(peak, std::fabs(v));
        }
    }
    return peak;
}

}  // namespace

bool CountingFrameSink::Open(AVCodecContext*) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_opens;
    return true;
}

void CountingFrameSink::Close() {}

bool CountingFrameSink::PushFrame(AVFrame* f) {
    SeenFrame seen;
    // A width above zero marks a picture; sound frames have none. Fields of the other kind keep
    // their defaults, so a sound entry shows counter -1 and width 0.
    if (f->width > 0) {
        seen.width = f->width;
        seen.height = f->height;
        seen.format = f->format;
        seen.counter = testmedia::ReadFrameCounter(f);
    } else {
        seen.format = f->format;
        seen.sampleRate = f->sample_rate;
        seen.channels = f->ch_layout.nb_channels;
        seen.samples = f->nb_samples;
        seen.peak = PeakOf(f);
    }
    {
        // The frame has been measured by now, so the lock covers just the append and readers
        // aren't held up by the sample scan. Only plain values are stored, with no reference to
        // the AVFrame.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(seen);
    }
    m_cond.notify_all();
    return true;
}

std::vector<SeenFrame> CountingFrameSink::Frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

int CountingFrameSink::Opens() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

bool CountingFrameSink::WaitFrames(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_frames.size() >= count; });
}

// ---- GatePacketSink

bool GatePacketSink::Open(AVCodecParameters* params) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Null parameters are recorded as -1 rather than skipped, so Opens, which is the size of
        // this list, counts them too.
        m_openedCodecs.push_back(params ? params->codec_id : -1);
    }
    m_cond.notify_all();
    return true;
}

// Records the packet first and then blocks the caller until the gate is open. There is no timeout:
// a test that closes the gate must open it again or destroy the sink to free the pushing thread.
bool GatePacketSink::PushPacket(AVPacket* packet, AudioParamChange* change) {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_pushes;
    m_pts.push_back(packet->pts);
    if (change && change->Changed) {
        // The two lists grow together, so index i in ChangedCodecs and ChangedExtraData describes
        // the same change.
        m_changedCodecs.push_back(change->CodecId);
        m_changedExtra.push_back(change->ExtraData);
    }
    // Must come before the wait below: WaitPushes can then see a packet whose pushing thread is
    // still held at the gate.
    m_cond.notify_all();
    // The wait gives up the mutex while it sleeps, which is what lets SetOpen and the getters run
    // while a push is held.
    m_cond.wait(lock, [&] { return m_open; });
    return true;
}

void GatePacketSink::SetOpen(bool open) {
    {
        // The flag changes under the mutex so that a pusher can't check it, miss the notification
        // and then sleep on an open gate.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = open;
    }
    m_cond.notify_all();
}

bool GatePacketSink::WaitPushes(int count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_pushes >= count; });
}

int GatePacketSink::Pushes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pushes;
}

int GatePacketSink::Opens() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_openedCodecs.size());
}

std::vector<int> GatePacketSink::OpenedCodecs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openedCodecs;
}

std::vector<int> GatePacketSink::ChangedCodecs() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changedCodecs;
}

std::vector<std::vector<uint8_t>> GatePacketSink::ChangedExtraData() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changedExtra;
}

std::vector<int64_t> GatePacketSink::Pts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pts;
}

// ---- TestFrame

TestFrame::TestFrame() : session(new IOS::AirPlayPlayManager()) {
    // A user stop waits this long for the library to confirm the end before
    // it leaves without the "stopped" report; a busy machine must not reach
    // it (the tests of that bound set their own).
    session.load()->SetEndWaitMs(testsupport::CeilingMs());
    // Wired from the far end back: each decoder has its recording sink before it is attached to a
    // session stream.
    videoDecoder.AddSink(&videoFrames);
    audioDecoder.AddSink(&audioFrames);
    session.load()->SetListener(this);
    session.load()->VideoStream().AddSink(&videoDecoder);
    session.load()->AudioStream().AddSink(&audioDecoder);
}

TestFrame::~TestFrame() {
    {
        std::lock_guard<std::mutex> lock(m_teardownMutex);
        if (m_teardownThread.joinable())
            m_teardownThread.join();
    }
    // Covers a frame whose teardown thread was never started. After the join above, session is
    // already null and this returns at once.
    Teardown();
}

void TestFrame::Teardown() {
    // The exchange gives the pointer to exactly one caller. A second caller returns immediately,
    // possibly while the first is still inside Stop or Join, so use WaitTornDown to learn that the
    // session is really gone. AddVideoSink and AddAudioSink dereference session and must not be
    // called after this point.
    IOS::AirPlayPlayManager* s = session.exchange(nullptr);
    if (!s)
        return;
    s->Stop();
    s->Join();
    delete s;
    log.Add("torn down");
    // WaitTornDown watches this second log. It is written last, so once that wait succeeds the
    // session is deleted and the entry in log is there as well.
    m_teardownLog.Add("torn down");
}

void TestFrame::StartTeardownThread() {
    std::lock_guard<std::mutex> lock(m_teardownMutex);
    // A finished thread stays joinable until it is joined, so further calls start nothing. A user
    // stop followed by the session's own "stopped" callback therefore leads to one thread.
    if (!m_teardownThread.joinable())
        m_teardownThread = std::thread([this] { Teardown(); });
}

bool TestFrame::WaitTornDown(int timeoutMs) const { return m_teardownLog.WaitFor("torn down", timeoutMs); }

// ---- TestPage

bool TestPage::OnConnectQuery(int connectionId, const char* data, int length) {
    // The text is built from data and length, so data needs no terminating zero.
    log.Add("query:" + std::to_string(connectionId) + ":" + std::string(data, static_cast<size_t>(length)));
    return accept;
}

IOS::AirPlayPlayManager* TestPage::OnSessionStart(int id, const std::wstring* deviceName) {
    // The event is logged once the frame is in the table: tests that wait for
    // it look the frame up straight after.
    const std::string event = "start:" + std::to_string(id) + ":" + WinUtil::UnicodeToUtf8(*deviceName);
    if (!show) {
        log.Add(event);
        return nullptr;
    }
    auto frame = std::make_unique<TestFrame>();
    // Runs before the frame is in the table and without m_mutex, so the hook may call Frame, but
    // won't find the new id there yet.
    if (prepareFrame)
        prepareFrame(*frame);
    // Read before the move below, which leaves frame empty. The page keeps owning the frame, and
    // the frame the session; the caller gets a plain pointer that is valid until Teardown.
    IOS::AirPlayPlayManager* s = frame->session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames[id] = std::move(frame);
    }
    log.Add(event);
    return s;
}

// The returned pointer is not owned by the caller and dangles once CloseFrames has run.
TestFrame* TestPage::Frame(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_frames.find(id);
    return it == m_frames.end() ? nullptr : it->second.get();
}

void TestPage::CloseFrames() {
    std::map<int, std::unique_ptr<TestFrame>> frames;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Frames are moved out under the lock and destroyed after it, because their destructors
        // wait for teardown. Meanwhile Frame can still take the mutex and returns null for these
        // ids.
        frames.swap(m_frames);
    }
    frames.clear();
}

// ---- media

std::vector<std::vector<uint8_t>> MakeAlac(int packets) {
    // The encoder's own frame length is 4096; a fresh encoder per packet with
    // one short (last) frame gives the phone's 352-sample frames.
    std::vector<std::vector<uint8_t>> out;
    const int samples = 352;
    auto tone = testmedia::Sine(440.0, 44100);
    for (int n = 0; n < packets; ++n) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ALAC);
        media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
        ctx->sample_rate = 44100;
        av_channel_layout_default(&ctx->ch_layout, 2);
        ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
        // A failure at any packet returns an empty list, dropping those already made.
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
            return {};
        // The last argument is the number of samples before this packet: 0, 352, 704 and so on.
        media::AVFramePtr frame = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16P, 44100, 2, samples, tone,
                                                            static_cast<int64_t>(n) * samples);
        media::AVPacketPtr packet = media::MakePacket();
        // The null frame marks the end of the stream, which makes the 352 samples the encoder's
        // last frame and so allowed to be short.
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0 ||
            avcodec_receive_packet(ctx.get(), packet.get()) < 0)
            return {};
        out.emplace_back(packet->data, packet->data + packet->size);
    }
    return out;
}

std::vector<uint8_t> MakePicture(int codecId, int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
    if (!codec)
        return {};
    media::AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    // PNG gets packed RGB; any other codec id is given full-range 4:2:0 planes, as MJPEG takes.
    AVPixelFormat format = codecId == AV_CODEC_ID_PNG ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = format;
    ctx->time_base = {1, 25};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0)
        return {};
    media::AVFramePtr frame = media::MakeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    // A gradient, so the picture is not trivially compressible to nothing.
    for (int plane = 0; plane < 3 && frame->data[plane]; ++plane) {
        // Chroma planes are half size both ways: a 32x32 JPEG fills 32 rows of 32 bytes, then
        // twice 16 rows of 16. A 16x16 PNG fills 16 rows of 48 bytes in plane 0, and the loop ends
        // at the null plane 1.
        int rows = (plane > 0 && format == AV_PIX_FMT_YUVJ420P) ? height / 2 : height;
        int bytes = format == AV_PIX_FMT_RGB24 ? width * 3 : (plane > 0 ? width / 2 : width);
        // Rows are stepped by linesize, which can exceed the used bytes because of alignment
        // padding. Values wrap at 256: x = 10, y = 90 gives 280, stored as 24.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < bytes; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>((x + y * 3) & 0xFF);
    }
    media::AVPacketPtr packet = media::MakePacket();
    // No null frame is sent here, unlike in MakeAlac: the packet is expected straight after the
    // single frame, and an encoder that held it back would lead to the empty result.
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        return {};
    return std::vector<uint8_t>(packet->data, packet->data + packet->size);
}

}  // namespace iostest
