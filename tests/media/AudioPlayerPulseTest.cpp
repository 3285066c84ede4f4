// Two sessions' sound through a real sound server: a private PulseAudio with
// a null sink, whose monitor is recorded. Each player opens a stream of its
// own on the server, and each one's sound leaves the program: first a quiet
// tone from one, then a loud one from the other.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include "foundation/hooks/MainDlgPort.h"
#include "media/sdl/SdlProcess.h"
#include "media/sink/FrameSinkAudioPlayer.h"
#include "support/PulseNullSink.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

namespace {

// A 440 Hz tone of the given amplitude, fed as fast as the player queues it
// until done() (the player keeps a third of a second and drops the rest).
void PlayUntil(FrameSinkAudioPlayer& player, double amplitude, const std::function<bool()>& done) {
    int sample = 0;
    testsupport::WaitUntil([&] {
        while (player.QueuedFrames() < 5) {
            auto frame = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, [&](int, int i) {
                return amplitude * std::sin(2 * M_PI * 440.0 * (sample + i) / 48000.0);
            });
            sample += 960;
            player.PushFrame(frame.get());
        }
        return done();
    });
}

int StreamsOnTheServer(const testsupport::PulseNullSink& pulse) {
    int n = 0;
    for (const std::string& s : pulse.SinkInputs()) n += !s.empty();
    return n;
}

}  // namespace

TEST(AudioPlayerPulse, TwoSessionsEachPlayTheirOwnSoundOnTheServer) {
    testsupport::PulseNullSink pulse;
    ASSERT_TRUE(pulse.Ok()) << pulse.Error();
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    for (const std::string& v : pulse.Environment()) {
        const size_t eq = v.find('=');
        env.push_back(std::make_unique<testsupport::ScopedEnv>(v.substr(0, eq), v.substr(eq + 1)));
    }
    ASSERT_TRUE(pulse.StartRecording());

    auto ctx = testmedia::MakeAudioContext(48000, 2);
    FrameSinkAudioPlayer first, second;
    first.Open(ctx.get());
    second.Open(ctx.get());
    ASSERT_TRUE(first.IsPlaying());
    ASSERT_TRUE(second.IsPlaying());
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "pulseaudio");
    first.SetVolume(100);
    second.SetVolume(100);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return StreamsOnTheServer(pulse) == 2; }))
        << "each session has a stream of its own";

    // The first session alone, quietly: heard, and no louder than it plays.
    PlayUntil(first, 0.08, [&] { return pulse.RecordedPeak() > 0.04; });
    const double quiet = pulse.RecordedPeak();
    EXPECT_GT(quiet, 0.04) << "the first session was not heard";
    EXPECT_LT(quiet, 0.15);
    first.Close();
    // Then the second one, loudly.
    PlayUntil(second, 0.5, [&] { return pulse.RecordedPeak() > 0.3; });
    EXPECT_GT(pulse.RecordedPeak(), 0.3) << "the second session was not heard";
    second.Close();
    SdlProcess::Instance().WaitForAudioCloses();
    EXPECT_EQ(SdlProcess::Instance().OpenAudioDevices(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}
