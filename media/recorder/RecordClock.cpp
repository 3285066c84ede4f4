/*
 * Backs the default recording clock with a stateless function-local static, so a first use from
 * several threads at once still constructs it just once.
 */
#include "media/recorder/RecordClock.h"

#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/time.h>
}

namespace {

class WallClock : public IRecordClock {
public:
    int64_t NowUs() override { return av_gettime(); }
    void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

IRecordClock* IRecordClock::Wall() {
    static WallClock clock;
    return &clock;
}
