// The lock that keeps every video window's YUV conversion mode while it
// draws: windows of one mode draw together, another mode waits for them and
// is not overtaken by later windows of the first mode.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/RenderPresentLock.h"
#include "support/Waits.h"

namespace {

using testsupport::WaitUntil;

TEST(RenderPresentLock, SameModeHoldsTogetherAndAnotherModeWaitsItsTurnInOrder) {
    RenderPresentLock& lock = RenderPresentLock::Instance();
    std::mutex logMutex;
    std::vector<std::string> log;
    auto note = [&](const std::string& s) {
        std::lock_guard<std::mutex> l(logMutex);
        log.push_back(s);
    };
    auto logged = [&](const std::string& s) {
        std::lock_guard<std::mutex> l(logMutex);
        for (const auto& e : log)
            if (e == s) return true;
        return false;
    };

    // Two windows with BT.601 pictures hold the lock at once.
    lock.Lock(SDL_YUV_CONVERSION_BT601);
    EXPECT_EQ(SDL_GetYUVConversionMode(), SDL_YUV_CONVERSION_BT601);
    std::atomic<bool> releaseB{false};
    std::thread b([&] {
        lock.Lock(SDL_YUV_CONVERSION_BT601);
        note("b in");
        while (!releaseB.load()) std::this_thread::yield();
        note("b out");
        lock.Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return logged("b in"); }));

    // A full-range window waits for both; a later BT.601 window waits behind it.
    std::thread c([&] {
        lock.Lock(SDL_YUV_CONVERSION_JPEG);
        note(SDL_GetYUVConversionMode() == SDL_YUV_CONVERSION_JPEG ? "c in" : "c in with a wrong mode");
        note("c out");
        lock.Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return lock.Waiting() == 1; }));
    std::thread d([&] {
        lock.Lock(SDL_YUV_CONVERSION_BT601);
        note(SDL_GetYUVConversionMode() == SDL_YUV_CONVERSION_BT601 ? "d in" : "d in with a wrong mode");
        lock.Unlock();
    });
    ASSERT_TRUE(WaitUntil([&] { return lock.Waiting() == 2; }));
    note("a out");
    lock.Unlock();
    releaseB = true;
    b.join();
    c.join();
    d.join();
    const std::vector<std::string> want = {"b in", "a out", "b out", "c in", "c out", "d in"};
    EXPECT_EQ(log, want);
}

TEST(RenderPresentLock, WithoutTheFlagOnlyTheModeIsSet) {
    RenderPresentLock::Instance().Lock(SDL_YUV_CONVERSION_BT709);
    {
        // Not waiting for the held lock: a window without lockrender never takes it.
        RenderPresentGuard guard(false, SDL_YUV_CONVERSION_JPEG);
        EXPECT_EQ(SDL_GetYUVConversionMode(), SDL_YUV_CONVERSION_JPEG);
    }
    RenderPresentLock::Instance().Unlock();
}

}  // namespace
