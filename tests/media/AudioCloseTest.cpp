// No sound callback reaches a player after its Close, on every SDL audio
// driver here: SDL's dummy and disk drivers, a private PulseAudio server with
// a null sink, and PipeWire where its server is installed. Drivers run their
// own threads and honour a pause in their own ways; the guarantee must not
// depend on any of them. And an open that fails while a device is still
// closing waits for that close and tries once more.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/hooks/MainDlgPort.h"
#include "media/sdl/SdlProcess.h"
#include "media/sink/FrameSinkAudioPlayer.h"
#include "platform/AudioDriverSelect.h"
#include "support/CiPolicy.h"
#include "support/PipeWireNullSink.h"
#include "support/PulseNullSink.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace std::chrono_literals;

namespace {

void Feed(FrameSinkAudioPlayer& player, int frames) {
    for (int k = 0; k < frames; ++k) {
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 480, testmedia::Sine(440, 48000, 0.1));
        player.PushFrame(f.get());
    }
}

// The driver's environment for the test's life: the variables it reads, and
// the server it plays on where it needs one.
class DriverSetup {
public:
    explicit DriverSetup(const std::string& driver) {
        Set("SDL_AUDIODRIVER", driver);
        if (driver == "disk") {
            Set("SDL_DISKAUDIOFILE", (m_dir.path() / "played.raw").string());
            Set("SDL_DISKAUDIODELAY", "2");
        } else if (driver == "pulseaudio") {
            m_pulse = std::make_unique<testsupport::PulseNullSink>();
            if (!m_pulse->Ok()) {
                m_missing = m_pulse->Error();
                return;
            }
            SetAll(m_pulse->Environment());
        } else if (driver == "pipewire") {
            m_pipewire = std::make_unique<testsupport::PipeWireNullSink>();
            if (!m_pipewire->Ok()) {
                m_missing = m_pipewire->Error();
                return;
            }
            SetAll(m_pipewire->Environment());
        }
    }
    // Why the driver cannot run here; empty when it can.
    const std::string& Missing() const { return m_missing; }

private:
    void Set(const std::string& name, const std::string& value) {
        m_env.push_back(std::make_unique<testsupport::ScopedEnv>(name, value));
    }
    void SetAll(const std::vector<std::string>& assignments) {  // NAME=value each
        for (const std::string& v : assignments) {
            const size_t eq = v.find('=');
            Set(v.substr(0, eq), v.substr(eq + 1));
        }
    }
    testsupport::TempDir m_dir{"tovanel-audioclose"};
    std::unique_ptr<testsupport::PulseNullSink> m_pulse;
    std::unique_ptr<testsupport::PipeWireNullSink> m_pipewire;
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> m_env;
    std::string m_missing;
};

class AudioClose : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override {
        AudioDriverSelect::SetFallbackDrivers({});
        SdlProcess::Instance().WaitForAudioCloses();
        EXPECT_EQ(SdlProcess::Instance().OpenAudioDevices(), 0);
    }
};

// The default device of the current driver, 48 kHz stereo 16-bit, as SDL
// opens it for the owner.
SDL_AudioDeviceID OpenStereoDevice(SDL_AudioCallback callback, void* userdata) {
    SDL_AudioSpec desired{};
    desired.freq = 48000;
    desired.format = AUDIO_S16SYS;
    desired.channels = 2;
    desired.samples = 2048;
    desired.callback = callback;
    desired.userdata = userdata;
    SDL_AudioSpec obtained{};
    return SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
}

}  // namespace

// Each round: a player plays until SDL has called it several times, is
// closed while sound still streams, and is then watched for many of its
// device periods. Its counter must not move; the last rounds destroy the
// player at once after the close, as a session's end does (the sanitizer
// build sees any later call).
TEST_P(AudioClose, NoCallbackAfterClose) {
    DriverSetup setup(GetParam());
    if (!setup.Missing().empty()) TOVANEL_SKIP_UNLESS_CI(setup.Missing());
    AudioDriverSelect::SetFallbackDrivers({});
    auto ctx = testmedia::MakeAudioContext(48000, 2);
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto player = std::make_unique<FrameSinkAudioPlayer>();
        player->Open(ctx.get());
        ASSERT_TRUE(player->IsPlaying()) << "no device on " << GetParam();
        ASSERT_STREQ(SDL_GetCurrentAudioDriver(), GetParam().c_str());
        player->SetVolume(100);
        Feed(*player, 8);
        const uint64_t started = player->CallbackCount();
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            Feed(*player, 1);
            return player->CallbackCount() >= started + 3;
        })) << "SDL never asked for sound";
        // Sound still queued and the device running at the close.
        Feed(*player, 4);
        player->Close();
        const uint64_t atClose = player->CallbackCount();
        if (round >= kRounds - 3) {
            player.reset();
            continue;
        }
        // Several periods of the device (about 40 ms each), while the
        // closer thread closes it.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(player->CallbackCount(), atClose) << "a callback came after Close on " << GetParam();
        SdlProcess::Instance().WaitForAudioCloses();
        EXPECT_EQ(player->CallbackCount(), atClose);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, AudioClose, ::testing::Values("dummy", "disk", "pulseaudio", "pipewire"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A device that cannot open while another is still closing (a sound card
// taken exclusively, a server's stream limit) gets one more try once that
// close has finished; with no close pending, a failure is final at once.
TEST(AudioDeviceOwner, AnOpenThatFailsWhileADeviceClosesWaitsAndTriesOnceMore) {
    testsupport::ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
    AudioDriverSelect::SetFallbackDrivers({"dummy"});
    SdlProcess& sdl = SdlProcess::Instance();
    auto silence = [](void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<size_t>(len)); };

    // Nothing closing: the running driver and the fallback driver, no more.
    int tries = 0;
    EXPECT_EQ(sdl.OpenAudioDevice(silence, nullptr, [&](SDL_AudioCallback, void*) { return ++tries, 0u; }), 0u);
    EXPECT_EQ(tries, 2);

    // The close of a device that played runs on the closer thread, which
    // needs the audio lock that an open holds: the first try sees it pending.
    // (When the machine let the close finish before the open began, the round
    // shows nothing and is played again.)
    bool seen = false;
    for (int round = 0; round < 20 && !seen; ++round) {
        const SDL_AudioDeviceID playing = sdl.OpenAudioDevice(silence, nullptr, OpenStereoDevice);
        ASSERT_NE(playing, 0u);
        SDL_PauseAudioDevice(playing, 0);
        std::this_thread::sleep_for(20ms);
        sdl.CloseAudioDevice(playing);
        std::vector<int> pendingAtTry;
        const SDL_AudioDeviceID next = sdl.OpenAudioDevice(silence, nullptr, [&](SDL_AudioCallback cb, void* ud) {
            pendingAtTry.push_back(sdl.PendingAudioCloses());
            return pendingAtTry.size() == 1 ? 0u : OpenStereoDevice(cb, ud);
        });
        if (pendingAtTry.front() == 0) {
            EXPECT_EQ(pendingAtTry.size(), 2u) << "the running driver, then the fallback";
            EXPECT_EQ(next, 0u);
            continue;
        }
        seen = true;
        // While a device closes the driver stays: no fallback, one more try.
        ASSERT_EQ(pendingAtTry.size(), 2u) << "one more try";
        EXPECT_EQ(pendingAtTry[1], 0) << "the second try waits for the close";
        EXPECT_NE(next, 0u);
        sdl.CloseAudioDevice(next);
    }
    EXPECT_TRUE(seen) << "no open ever met a pending close";
    sdl.WaitForAudioCloses();
    EXPECT_EQ(sdl.OpenAudioDevices(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    AudioDriverSelect::SetFallbackDrivers({});
}

// A driver whose own thread read "not paused" just before the close, and
// calls only afterwards (as SDL's PipeWire driver may): the call reaches
// nothing of the player's, and gets silence. The closer is held back (an
// open in progress holds the audio lock) so the late call still finds the
// owner's slot, as a driver's thread would before SDL has closed the device.
TEST(AudioDeviceOwner, ALateCallFromADriverThreadReachesNoPlayerAfterClose) {
    testsupport::ScopedEnv driver{"SDL_AUDIODRIVER", "dummy"};
    SdlProcess& sdl = SdlProcess::Instance();
    std::atomic<int> calls{0};
    auto counting = [](void* userdata, Uint8* stream, int len) {
        ++*static_cast<std::atomic<int>*>(userdata);
        std::memset(stream, 0x55, static_cast<size_t>(len));
    };
    SDL_AudioCallback sdlCallback = nullptr;
    void* sdlUserdata = nullptr;
    const SDL_AudioDeviceID device = sdl.OpenAudioDevice(counting, &calls, [&](SDL_AudioCallback cb, void* ud) {
        sdlCallback = cb;
        sdlUserdata = ud;
        return OpenStereoDevice(cb, ud);
    });
    ASSERT_NE(device, 0u);
    EXPECT_NE(sdlUserdata, static_cast<void*>(&calls)) << "SDL holds the owner's slot, not the player";
    std::vector<Uint8> buffer(64, 0xAA);
    sdlCallback(sdlUserdata, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(calls.load(), 1) << "while open, the call goes through";

    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    std::atomic<bool> opening{false};
    std::thread blocker([&] {
        sdl.OpenAudioDevice(counting, nullptr, [&](SDL_AudioCallback, void*) {
            opening = true;
            std::lock_guard<std::mutex> wait(gate);  // the audio lock stays held until the gate opens
            return 0u;
        });
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return opening.load(); }));
    sdl.CloseAudioDevice(device);
    EXPECT_EQ(sdl.PendingAudioCloses(), 1) << "the closer waits for the audio lock";
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    sdlCallback(sdlUserdata, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(calls.load(), 1) << "a call after the close reached the player";
    EXPECT_EQ(buffer, std::vector<Uint8>(64, 0)) << "silence in its place";
    held.unlock();
    blocker.join();
    sdl.WaitForAudioCloses();
    EXPECT_EQ(sdl.OpenAudioDevices(), 0);
}
