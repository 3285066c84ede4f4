// The web view's load time-out as a state machine, driven by a fake tick
// source (the host's 10 ms timeline in the program).
#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "uikit/web/CWkeLoadTimeout.h"
#include "uikit/web/WkeEngine.h"

using SOUI::CWkeLoadTimeout;
using Report = CWkeLoadTimeout::Report;

namespace {
const std::wstring kUrl = L"http://127.0.0.1:1/page";

// Ticks until the time-out fires; the number of ticks it took.
int TicksUntilTimeout(CWkeLoadTimeout& t, int limit = 10000) {
    for (int i = 1; i <= limit; ++i)
        if (t.Tick(true, kUrl)) return i;
    return -1;
}
}  // namespace

TEST(WkeLoadTimeoutTest, FiresOnceAtTheThreeThousandOneHundredthTickAndSwallowsTheLateReport) {
    CWkeLoadTimeout t;
    ASSERT_TRUE(t.Arm(kUrl, true));
    EXPECT_EQ(TicksUntilTimeout(t), 3100);
    EXPECT_FALSE(t.IsArmed());
    EXPECT_TRUE(t.IsTimedOut());
    // Nothing more is counted once disarmed.
    for (int i = 0; i < 5000; ++i) EXPECT_FALSE(t.Tick(true, kUrl));
    // The stop makes the engine report a failure or a finish: swallowed once.
    EXPECT_EQ(t.OnFail(), Report::None);
    EXPECT_FALSE(t.IsTimedOut());
    EXPECT_EQ(t.OnFail(), Report::Failed);

    ASSERT_TRUE(t.Arm(kUrl, true));
    ASSERT_EQ(TicksUntilTimeout(t), 3100);
    EXPECT_EQ(t.OnFinish(true), Report::None);  // late success swallowed too
    EXPECT_EQ(t.OnFinish(true), Report::Loaded);
}

TEST(WkeLoadTimeoutTest, FailureThenSuccessAreBothReportedInOrder) {
    CWkeLoadTimeout t;
    ASSERT_TRUE(t.Arm(kUrl, true));
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(t.Tick(true, kUrl));
    EXPECT_EQ(t.OnFail(), Report::Failed);  // a sub-request failed: disarmed
    EXPECT_FALSE(t.IsArmed());
    EXPECT_EQ(t.OnFinish(true), Report::Loaded);
    EXPECT_EQ(TicksUntilTimeout(t, 5000), -1);  // nothing times out later
    // An unsuccessful finish reports nothing of itself.
    ASSERT_TRUE(t.Arm(kUrl, true));
    EXPECT_EQ(t.OnFinish(false), Report::None);
    EXPECT_FALSE(t.IsArmed());
}

TEST(WkeLoadTimeoutTest, WhatArmsAndWhatCounts) {
    struct Case {
        std::wstring url;
        bool enabled;
        bool arms;
    } cases[] = {
        {L"", true, false},
        {L"file:///tmp/a.html", true, false},
        {L"FILE:///tmp/a.html", true, false},
        {L"http://127.0.0.1/", false, false},
        {L"https://example.test/", true, true},
    };
    for (const Case& c : cases) {
        CWkeLoadTimeout t;
        EXPECT_EQ(t.Arm(c.url, c.enabled), c.arms) << std::string(c.url.begin(), c.url.end());
        EXPECT_EQ(t.IsArmed(), c.arms);
    }
    // Switched off (or no address) while armed: ticks are not counted.
    CWkeLoadTimeout t;
    ASSERT_TRUE(t.Arm(kUrl, true));
    for (int i = 0; i < 4000; ++i) EXPECT_FALSE(t.Tick(false, kUrl));
    EXPECT_EQ(t.GetTickCount(), 0u);
    t.Tick(true, L"");
    EXPECT_EQ(t.GetTickCount(), 0u);
    // A new navigation starts counting from zero.
    for (int i = 0; i < 3000; ++i) ASSERT_FALSE(t.Tick(true, kUrl));
    ASSERT_TRUE(t.Arm(kUrl, true));
    EXPECT_EQ(TicksUntilTimeout(t), 3100);
}

TEST(WkeEngineTest, NoEngineWithoutAnApplicationAndTheCookieFileSitsInTheDataFolder) {
    // This program makes no QApplication: the engine cannot be used.
    EXPECT_EQ(SOUI::WkeLoadApi(nullptr), 0);
    EXPECT_FALSE(SOUI::WkeIsLoaded());
    EXPECT_EQ(SOUI::WkeGetProfile(), nullptr);
    testsupport::ScopedEnv data("XDG_DATA_HOME", "/tmp/tovanel-xdg");
    EXPECT_EQ(SOUI::GetWkeCookiePath(), L"/tmp/tovanel-xdg/Tovanel/cookie.dat");
}
