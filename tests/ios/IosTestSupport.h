#pragma once
// Shared pieces of the iPhone tests: the stand-in library's controller, sinks
// that record what the session's streams deliver (thread-safe), a mirror
// frame stand-in that owns a session like the real frame does, and media the
// tests make with FFmpeg.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android/session/IServerNotifyEvent.h"
#include "ios/airplay/IAirPlayConnectNotify.h"
#include "ios/airplaylib/ZvSimController.h"
#include "ios/session/AirPlayPlayManager.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/graph/FrameSinkBase.h"
#include "media/graph/PacketSinkBase.h"

namespace iostest {

// The controller of the stand-in library that the program's loader loaded;
// null when it could not be loaded. Resets its log and settings.
IZvSimController* Sim();

// Texts in the order they happened, from any thread.
class EventLog {
public:
    void Add(const std::string& event);
    std::vector<std::string> Events() const;
    int Count(const std::string& event) const;
    // Waits until event has happened at least times times.
    bool WaitFor(const std::string& event, int timeoutMs, int times = 1) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<std::string> m_events;
};

// Records the session events as "connected", "volume:N", "error:<tag>",
// "stopped".
class RecordingNotify : public IServerNotifyEvent {
public:
    void OnVolume(int percent) override;
    void OnStopped() override;
    void OnConnectFinished() override { log.Add("connected"); }
    void OnError(std::wstring tag) override;

    EventLog log;
    std::function<void()> onStopped;  // runs after "stopped" is logged
    std::function<void(int)> onVolume;  // runs before "volume:N" is logged
};

// What reached a frame sink, one entry per decoded frame.
struct SeenFrame {
    int counter = -1;  // picture counter drawn by the test media, -1 for sound
    int width = 0, height = 0, format = -1;
    int sampleRate = 0, channels = 0, samples = 0;
    double peak = 0;  // loudest sample of a sound frame, 0..1
};

class CountingFrameSink : public FrameSinkBase {
public:
    bool Open(AVCodecContext* ctx) override;
    void Close() override;
    bool PushFrame(AVFrame* frame) override;

    std::vector<SeenFrame> Frames() const;
    int Opens() const;
    bool WaitFrames(size_t count, int timeoutMs) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    std::vector<SeenFrame> m_frames;
    int m_opens = 0;
};

// A packet sink that records packets and, while closed, holds the pushing
// thread (a slow decoder).
class GatePacketSink : public PacketSinkBase {
public:
    explicit GatePacketSink(bool open = true) : m_open(open) {}
    ~GatePacketSink() override { SetOpen(true); }
    bool Open(AVCodecParameters* params) override;
    void Close() override {}
    bool PushPacket(AVPacket* packet, AudioParamChange* change) override;

    void SetOpen(bool open);
    bool WaitPushes(int count, int timeoutMs) const;
    int Pushes() const;
    int Opens() const;
    // Codec ids the sink was opened with, in order.
    std::vector<int> OpenedCodecs() const;
    // Codec ids of the format records that came marked changed.
    std::vector<int> ChangedCodecs() const;
    std::vector<std::vector<uint8_t>> ChangedExtraData() const;
    std::vector<int64_t> Pts() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_open;
    int m_pushes = 0;
    std::vector<int> m_openedCodecs, m_changedCodecs;
    std::vector<std::vector<uint8_t>> m_changedExtra;
    std::vector<int64_t> m_pts;
};

// The parts of a mirror frame that an AirPlay session meets: listener,
// decoders with recording sinks, ownership and the teardown (Stop, Join,
// delete), which runs on a thread of its own once the session has stopped,
// as the real frame does.
class TestFrame : public RecordingNotify {
public:
    TestFrame();
    ~TestFrame();

    // Adds extra packet sinks beside the decoders (before the session runs).
    void AddVideoSink(PacketSinkBase* sink) { session.load()->VideoStream().AddSink(sink); }
    void AddAudioSink(PacketSinkBase* sink) { session.load()->AudioStream().AddSink(sink); }
    // Stop, Join and delete the session, on the calling thread (once).
    void Teardown();
    // The same on a teardown thread of the frame, as the real frame does when
    // its session reports "stopped"; the destructor joins it.
    void StartTeardownThread();
    bool WaitTornDown(int timeoutMs) const;

    std::atomic<IOS::AirPlayPlayManager*> session;
    PacketSinkDeCoder videoDecoder, audioDecoder;
    CountingFrameSink videoFrames, audioFrames;

private:
    std::mutex m_teardownMutex;
    std::thread m_teardownThread;
    EventLog m_teardownLog;
};

// The iPhone page's part: admits phones and gives each session a frame.
class TestPage : public IOS::IAirPlayConnectNotify {
public:
    bool OnConnectQuery(int connectionId, const char* data, int length) override;
    IOS::AirPlayPlayManager* OnSessionStart(int id, const std::wstring* deviceName) override;
    void OnSessionEnd(int id) override { log.Add("end:" + std::to_string(id)); }

    // The frame of session id; null when none was made.
    TestFrame* Frame(int id);
    // Tears every frame down.
    void CloseFrames();

    std::atomic<bool> accept{true};
    std::atomic<bool> show{true};
    // Called with each new frame before its session is handed over.
    std::function<void(TestFrame&)> prepareFrame;
    EventLog log;  // "query:<connection id>:<key>", "start:<id>:<name>", "end:<id>"

private:
    std::mutex m_mutex;
    std::map<int, std::unique_ptr<TestFrame>> m_frames;
};

// ---- media
// ALAC packets of 352 samples (the phone's frame length), 44100 Hz stereo,
// a sine on both channels.
std::vector<std::vector<uint8_t>> MakeAlac(int packets);
// One still picture of width x height, coded as PNG or JPEG (MJPEG).
std::vector<uint8_t> MakePicture(int codecId, int width, int height);

}  // namespace iostest
