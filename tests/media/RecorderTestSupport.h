#pragma once
// Helpers for the recorder tests: synthetic pictures and overlays, a clock the
// test drives, a listener that waits for the end, and a reader that opens a
// written file again with libavformat and decodes its pictures.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/recorder/EnCoderManager.h"
#include "media/recorder/RecordClock.h"

namespace rectest {

// A limited-range YUV picture of one flat colour given as RGB.
media::AVFramePtr MakePicture(int width, int height, uint8_t r, uint8_t g, uint8_t b,
                              AVPixelFormat format = AV_PIX_FMT_YUV420P);
// Paints an RGB block into a YUV 4:2:0 picture (x, y, w, h even).
void PaintBlock(AVFrame* picture, int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b);

// A BGRA bitmap, transparent except for one opaque block.
struct Bitmap {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bits;
    void Fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);
};
Bitmap MakeBitmap(int width, int height, int stride = 0);

// Time moves only when a thread sleeps on it; whoever sleeps moves it.
// Hooks run on the sleeping thread when the time first reaches them.
class ManualClock : public IRecordClock {
public:
    int64_t NowUs() override { return m_now.load(); }
    void SleepMs(int ms) override;
    void Advance(int64_t us) { m_now += us; RunHooks(); }
    void At(int64_t us, std::function<void()> hook);

private:
    void RunHooks();
    std::atomic<int64_t> m_now{1000000000};
    std::mutex m_mutex;
    std::vector<std::pair<int64_t, std::function<void()>>> m_hooks;
};

// Time moves only when the test moves it; a thread sleeping on the clock
// waits until the time reaches its wake-up point. The test moves the time by
// Step, each step once every sleeper is asleep with nothing left to do at the
// current time, so a sampling thread sees every step whatever the machine's
// speed. Release (also through ReleaseGuard, declared after the objects whose
// threads sleep here) lets every sleeper go and turns the clock into one that
// moves when slept on, so a failed test still stops its threads.
class SteppedClock : public IRecordClock {
public:
    int64_t NowUs() override;
    void SleepMs(int ms) override;
    // Waits (up to the tests' scaled hang ceiling) until a thread sleeps on
    // the clock at the current time, then moves the time on by us. False
    // after the ceiling.
    bool Step(int64_t us);
    // Waits until a thread sleeps on the clock with nothing due at the
    // current time: the current step has been seen.
    bool WaitAsleep();
    void Release();

    struct ReleaseGuard {
        SteppedClock& clock;
        ~ReleaseGuard() { clock.Release(); }
    };

private:
    bool QuietLocked() const { return !m_wakes.empty() && *m_wakes.begin() > m_now; }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_now = 1000000000;
    std::multiset<int64_t> m_wakes;
    bool m_released = false;
};

// Counts the end reports and lets the test wait for the first.
class ResultWaiter : public IEnCoderResult {
public:
    void OnEnCoderEnd() override;
    // Up to the tests' scaled hang ceiling.
    bool Wait();
    int Calls() const { return m_calls; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::atomic<int> m_calls{0};
};

struct StreamInfo {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::string codec;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int packets = 0;
    double seconds = 0;           // from the first to the end of the last packet
    std::vector<int64_t> pts;     // in the stream's time base, in file order
    AVRational timeBase{0, 1};
};

struct FileInfo {
    bool opened = false;
    std::string format;
    std::vector<StreamInfo> streams;
    const StreamInfo* Find(AVMediaType type) const;
};

// Opens the file with libavformat and reads every packet.
FileInfo ReadBack(const std::string& path);

// The decoded pictures of the file's video stream as packed RGB24.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // Mean colour of a block.
    void Mean(int x, int y, int w, int h, double out[3]) const;
};
std::vector<RgbPicture> DecodePictures(const std::string& path, int maxPictures = 1000);

}  // namespace rectest
