// The SDL audio player against SDL's disk driver, which writes every sample
// the device plays into a file, so the tests check the sound itself.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "foundation/hooks/MainDlgPort.h"
#include "foundation/ui/UserMessages.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sdl/SdlProcess.h"
#include "media/sink/FrameSinkAudioPlayer.h"
#include "platform/AudioDriverSelect.h"
#include "platform/DebugOutput.h"
#include "platform/WinMessage.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace std::chrono_literals;

namespace {

bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + testsupport::Ceiling();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Frames of `channels` samples each, as the device played them.
std::vector<std::vector<int16_t>> ReadPlayed(const std::filesystem::path& file, int channels) {
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> all;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), sizeof s))
        all.push_back(s);
    std::vector<std::vector<int16_t>> frames;
    for (size_t i = 0; i + channels <= all.size(); i += channels)
        frames.emplace_back(all.begin() + i, all.begin() + i + channels);
    return frames;
}

bool IsSilent(const std::vector<int16_t>& frame) {
    for (int16_t s : frame)
        if (s != 0)
            return false;
    return true;
}

std::vector<std::vector<int16_t>> WithoutSilence(const std::vector<std::vector<int16_t>>& frames) {
    std::vector<std::vector<int16_t>> out;
    for (const auto& f : frames)
        if (!IsSilent(f))
            out.push_back(f);
    return out;
}

// Captures what the engine posts to the main window.
class PostRecorder : public IWindowMessageBackend, public IMainDlgPort {
public:
    PostRecorder() {
        SetWindowMessageBackend(this);
        SetMainDlgPort(this);
    }
    ~PostRecorder() override {
        SetWindowMessageBackend(nullptr);
        SetMainDlgPort(nullptr);
    }
    BOOL Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        posts.push_back({hwnd, msg, wp, lp});
        return TRUE;
    }
    LRESULT Send(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    BOOL IsWindow(HWND hwnd) override { return hwnd == MainHwnd(); }
    HWND GetHwnd() override { return MainHwnd(); }
    bool IsSimulatedKeyboard() override { return false; }
    static HWND MainHwnd() { return reinterpret_cast<HWND>(0x1234); }

    struct Posted {
        HWND hwnd;
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    std::vector<Posted> posts;

private:
    std::mutex m_mutex;
};

class AudioPlayer : public ::testing::Test {
protected:
    testsupport::TempDir dir{"tovanel-audio"};
    std::filesystem::path played = dir.path() / "played.raw";
    testsupport::ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
    testsupport::ScopedEnv file{"SDL_DISKAUDIOFILE", played.string()};
    // Short device periods keep the tests quick.
    testsupport::ScopedEnv delay{"SDL_DISKAUDIODELAY", "5"};

    void TearDown() override {
        AudioDriverSelect::SetFallbackDrivers({});
        SdlProcess::Instance().WaitForAudioCloses();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "every audio start is balanced by a quit";
    }

    // Waits until the queue is empty and the device has written two more
    // periods, so the last frame is in the file.
    void WaitPlayedOut(FrameSinkAudioPlayer& player) {
        ASSERT_TRUE(WaitFor([&] { return player.QueuedFrames() == 0; }));
        const auto period = static_cast<std::uintmax_t>(player.DeviceFormat().size);
        const auto size = std::filesystem::file_size(played);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::file_size(played) >= size + 2 * period; }));
    }
};

}  // namespace

// Raw PCM as an Android phone sends it, decoded and played at a set volume:
// the device receives every sample scaled as SDL's mixer scales it.
TEST_F(AudioPlayer, PlaysDecodedSoundAtTheSetVolume) {
    auto value = [](int ch, int i) { return (ch == 0 ? 1 : -1) * (1000 + (i % 500) * 20); };
    std::vector<std::vector<uint8_t>> packets;
    for (int p = 0; p < 10; ++p)
        packets.push_back(testmedia::MakePcmS16(48000, 2, 960, [&](int ch, int i) {
            return value(ch, p * 960 + i) / 32767.0;
        }));

    for (int volume : {100, 50, 0}) {
        SCOPED_TRACE(volume);
        std::filesystem::remove(played);
        FrameSinkAudioPlayer player;
        PacketSinkDeCoder dec;
        dec.AddSink(&player);
        media::AVCodecParametersPtr par = media::MakeCodecParameters();
        par->codec_type = AVMEDIA_TYPE_AUDIO;
        par->codec_id = AV_CODEC_ID_PCM_S16LE;
        par->sample_rate = 48000;
        av_channel_layout_default(&par->ch_layout, 2);
        ASSERT_TRUE(dec.Open(par.get()));
        ASSERT_TRUE(player.IsPlaying());
        EXPECT_EQ(player.DeviceFormat().freq, 48000);
        EXPECT_EQ(player.DeviceFormat().channels, 2);
        EXPECT_EQ(player.DeviceFormat().samples, 2048);
        player.SetVolume(volume);
        for (const auto& bytes : packets) {
            auto pkt = testmedia::MakePacket(bytes);
            EXPECT_TRUE(dec.PushPacket(pkt.get(), nullptr));
        }
        WaitPlayedOut(player);
        dec.Close();
        EXPECT_FALSE(player.IsPlaying());

        const auto sound = WithoutSilence(ReadPlayed(played, 2));
        if (volume == 0) {
            EXPECT_TRUE(sound.empty());
            continue;
        }
        const int level = volume * SDL_MIX_MAXVOLUME / 100;
        ASSERT_EQ(sound.size(), 9600u);
        for (int i = 0; i < 9600; ++i) {
            ASSERT_EQ(sound[i][0], value(0, i) * level / SDL_MIX_MAXVOLUME) << i;
            ASSERT_EQ(sound[i][1], value(1, i) * level / SDL_MIX_MAXVOLUME) << i;
        }
    }
}

// Float frames at the device rate, then 44.1 kHz frames: both are converted
// to the device's 48 kHz signed 16-bit, so a 1 kHz tone keeps its pitch and
// its length.
TEST_F(AudioPlayer, ConvertsFloatAndResamplesA44kSource) {
    FrameSinkAudioPlayer player;
    player.SetVolume(100);
    std::vector<media::AVFramePtr> frames;
    for (int k = 0; k < 5; ++k)
        frames.push_back(testmedia::MakeAudioFrame(AV_SAMPLE_FMT_FLT, 48000, 2, 960,
                                                   testmedia::Sine(1000, 48000), k * 960));
    for (int k = 0; k < 5; ++k)
        frames.push_back(testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 44100, 2, 882,
                                                   testmedia::Sine(1000, 44100), k * 882));
    // Queued before the device starts, so no underrun splits the tone.
    for (auto& f : frames)
        player.PushFrame(f.get());
    auto ctx = testmedia::MakeAudioContext(48000, 2);
    ASSERT_TRUE(player.Open(ctx.get()));
    ASSERT_EQ(player.DeviceFormat().freq, 48000);
    WaitPlayedOut(player);
    player.Close();

    const auto all = ReadPlayed(played, 2);
    size_t first = 0, last = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!IsSilent(all[i])) {
            if (!first)
                first = i;
            last = i;
        }
    }
    ASSERT_GT(last, first);
    // 200 ms at 48 kHz, give or take the resamplers' delay.
    EXPECT_NEAR(static_cast<double>(last - first + 1), 9600.0, 80.0);
    // Pitch of the 44.1 kHz part: sign changes over its last 4000 samples.
    int crossings = 0;
    for (size_t i = last - 4000; i < last; ++i)
        if ((all[i][0] < 0) != (all[i + 1][0] < 0))
            ++crossings;
    EXPECT_NEAR(crossings, 4000.0 / 48000 * 2000, 3.0);
}

// More than a third of a second waiting is thrown away on the next chunk; the
// sound that comes after it plays in full.
TEST_F(AudioPlayer, DropsTheQueuePastAThirdOfASecond) {
    FrameSinkAudioPlayer player;
    player.SetVolume(100);
    auto constant = [](int v) { return [v](int, int) { return v / 32767.0; }; };
    for (int k = 0; k < 20; ++k) {  // 400 ms
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, constant(7000));
        player.PushFrame(f.get());
    }
    auto ctx = testmedia::MakeAudioContext(48000, 2);
    ASSERT_TRUE(player.Open(ctx.get()));
    ASSERT_TRUE(WaitFor([&] { return player.QueuedFrames() == 0; }));
    for (int k = 0; k < 5; ++k) {  // 100 ms
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, constant(3000));
        player.PushFrame(f.get());
    }
    WaitPlayedOut(player);
    player.Close();

    const auto sound = WithoutSilence(ReadPlayed(played, 2));
    ASSERT_EQ(sound.size(), 5u * 960);
    for (const auto& f : sound)
        ASSERT_EQ(f, (std::vector<int16_t>{3000, 3000}));
}

// On a six-channel device the silence played during an underrun is a whole
// number of sample frames, so sound after it lands on the right channels.
TEST_F(AudioPlayer, SixChannelSoundKeepsItsChannelsAcrossAnUnderrun) {
    FrameSinkAudioPlayer player;
    player.SetVolume(100);
    auto ctx = testmedia::MakeAudioContext(48000, 6);
    ASSERT_TRUE(player.Open(ctx.get()));
    ASSERT_EQ(player.DeviceFormat().channels, 6);
    auto perChannel = [](int ch, int) { return (ch + 1) * 1000 / 32767.0; };
    for (int burst = 0; burst < 2; ++burst) {
        for (int k = 0; k < 3; ++k) {
            auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 6, 960, perChannel);
            player.PushFrame(f.get());
        }
        WaitPlayedOut(player);  // the device runs dry here: an underrun
    }
    player.Close();

    const auto sound = WithoutSilence(ReadPlayed(played, 6));
    ASSERT_EQ(sound.size(), 6u * 960);
    for (const auto& f : sound)
        ASSERT_EQ(f, (std::vector<int16_t>{1000, 2000, 3000, 4000, 5000, 6000}));
}

TEST_F(AudioPlayer, FullQueueDropsTheNewestFrameWithADebuggerNote) {
    std::vector<std::string> notes;
    DebugOutput::SetSink([&](const std::string& s) { notes.push_back(s); });
    FrameSinkAudioPlayer player;  // never opened: nothing drains it
    for (int k = 0; k < 100; ++k) {
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 16, [](int, int) { return 0.1; });
        EXPECT_TRUE(player.PushFrame(f.get()));
    }
    DebugOutput::SetSink({});
    EXPECT_EQ(player.QueuedFrames(), 99);
    EXPECT_EQ(notes, (std::vector<std::string>{"数据满溢\n"}));
}

// No device on the default driver: the fallback drivers are tried, each after
// SDL's audio has been shut down so that it really takes the new driver; when
// none opens a device the main window hears of it exactly once.
TEST_F(AudioPlayer, DriverFallbackAndTheFailureNotice) {
    testsupport::ScopedEnv unwritable{"SDL_DISKAUDIOFILE", (dir.path() / "missing" / "x.raw").string()};
    PostRecorder recorder;
    auto ctx = testmedia::MakeAudioContext(48000, 2);
    {
        AudioDriverSelect::SetFallbackDrivers({"disk"});
        FrameSinkAudioPlayer player;
        std::vector<std::string> notes;
        DebugOutput::SetSink([&](const std::string& n) { notes.push_back(n); });
        EXPECT_TRUE(player.Open(ctx.get()));
        EXPECT_FALSE(player.IsPlaying());
        // A whole session's sound with nothing to play it on: dropped
        // quietly, the failure told once.
        for (int k = 0; k < 500; ++k) {
            auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, [](int, int) { return 0.1; });
            EXPECT_TRUE(player.PushFrame(f.get()));
        }
        DebugOutput::SetSink({});
        EXPECT_EQ(player.QueuedFrames(), 0);
        EXPECT_EQ(notes.size(), 1u) << (notes.empty() ? "" : notes.back());
        player.Close();
        ASSERT_EQ(recorder.posts.size(), 1u);
        EXPECT_EQ(recorder.posts[0].hwnd, PostRecorder::MainHwnd());
        EXPECT_EQ(recorder.posts[0].msg, UM_AUDIO_INIT_FAILED);
        EXPECT_EQ(recorder.posts[0].wp, 0u);
        EXPECT_EQ(recorder.posts[0].lp, 0);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
    recorder.posts.clear();
    {
        testsupport::ScopedEnv restoreDriver{"SDL_AUDIODRIVER", "disk"};
        AudioDriverSelect::SetFallbackDrivers({"disk", "dummy"});
        FrameSinkAudioPlayer player;
        player.Open(ctx.get());
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
        player.Close();
        EXPECT_TRUE(recorder.posts.empty());
    }
}

// Concurrent sessions each open a device of their own; SDL's audio stays up
// while any is open, and a session whose device does not open never shuts
// down or switches the driver under one that plays.
TEST_F(AudioPlayer, ConcurrentPlayersEachOpenTheirOwnDevice) {
    PostRecorder recorder;
    auto ctx = testmedia::MakeAudioContext(48000, 2);
    AudioDriverSelect::SetFallbackDrivers({"dummy"});
    FrameSinkAudioPlayer first, second;
    first.Open(ctx.get());
    second.Open(ctx.get());
    ASSERT_TRUE(first.IsPlaying());
    ASSERT_TRUE(second.IsPlaying());
    EXPECT_EQ(SdlProcess::Instance().OpenAudioDevices(), 2);
    {
        // The disk file cannot be made now: this player finds no device, and
        // the fallback ("dummy") is not tried while the others play on "disk".
        testsupport::ScopedEnv unwritable{"SDL_DISKAUDIOFILE", (dir.path() / "missing" / "x.raw").string()};
        FrameSinkAudioPlayer third;
        third.Open(ctx.get());
        EXPECT_FALSE(third.IsPlaying());
        EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
        EXPECT_EQ(recorder.posts.size(), 1u);
    }
    first.Close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), SDL_INIT_AUDIO) << "the second player still plays";
    // The second one keeps playing what it is given.
    const auto size = std::filesystem::file_size(played);
    for (int k = 0; k < 5; ++k) {
        auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 960, [](int, int) { return 0.1; });
        second.PushFrame(f.get());
    }
    second.SetVolume(100);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::file_size(played) > size + 5 * 960 * 4; }));
    second.Close();
    SdlProcess::Instance().WaitForAudioCloses();
    EXPECT_EQ(SdlProcess::Instance().OpenAudioDevices(), 0);
}
