// The pieces of a user's desktop that the acceptance runs stand on: window
// managers that really manage the test's screen (openbox, and metacity and
// xfwm4 compositing), and a sound server whose null sink lets a test hear
// what was played.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/NetnsPair.h"
#include "support/PulseNullSink.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "support/WindowManagerRun.h"

namespace {

// Every manager the acceptance runs use takes the screen, and the
// compositing ones own the compositing selection once started.
class TestWorldManagers : public ::testing::TestWithParam<testsupport::WindowManagerKind> {};

TEST_P(TestWorldManagers, ManagesTheTestScreen) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    testsupport::WindowManagerRun wm(display, GetParam());
    ASSERT_TRUE(wm.Ok()) << wm.Error();
    EXPECT_EQ(testsupport::CompositingManagerOwnsScreen(display), testsupport::WindowManagerComposites(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(TestWorldXvfbTest, TestWorldManagers,
                         ::testing::Values(testsupport::WindowManagerKind::Openbox,
                                           testsupport::WindowManagerKind::Metacity,
                                           testsupport::WindowManagerKind::Xfwm4),
                         [](const ::testing::TestParamInfo<testsupport::WindowManagerKind>& info) {
                             return std::string(testsupport::WindowManagerName(info.param));
                         });

TEST(TestWorldXvfbTest, TheNullSinkHearsAToneAndNamesItsStream) {
    testsupport::PulseNullSink pulse;
    ASSERT_TRUE(pulse.Ok()) << pulse.Error();
    ASSERT_TRUE(pulse.StartRecording());
    testsupport::TempDir dir("tovanel-tone");
    const std::string tone = dir.str() + "/tone.wav";
    ASSERT_EQ(testsupport::RunProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                       "-ar", "44100", "-ac", "2", tone},
                                      std::chrono::seconds(60)).exitCode, 0);
    std::vector<std::string> play = {"env"};
    for (const auto& v : pulse.Environment()) play.push_back(v);
    play.insert(play.end(), {"paplay", "--client-name=tonetest", tone});
    platform::SpawnedProcess player;
    ASSERT_EQ(player.SpawnTiedToParent(play, {}), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        for (const auto& s : pulse.SinkInputs())
            if (s.find("tonetest") != std::string::npos) return true;
        return false;
    })) << "the player's stream never showed on the server";
    EXPECT_TRUE(testsupport::WaitUntil([&] { return pulse.RecordedPeak() > 0.02; })) << "nothing was heard";
    int status = 0;
    player.Kill();
    player.WaitExit(-1, &status);
}

}  // namespace
