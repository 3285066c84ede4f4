// The USB road end to end: the simulated phone's adb (real child processes)
// -> USBServerManager (real tunnel ports on 127.0.0.1) -> the Android session
// -> decoders -> the newest-picture cache and the SDL audio player (dummy
// driver); and every failure road with the text the frame receives.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "android/session/AndroidPlayManager.h"
#include "android/session/IServerNotifyEvent.h"
#include "android/usb/USBServerManager.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkAudioPlayer.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "platform/EmbeddedResources.h"
#include "platform/SocketTypes.h"
#include "support/FakeAdbFolder.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace Android;
using testsupport::FakeAdbFolder;
using testsupport::AtScopeEnd;
using testsupport::LiveChildren;
using testsupport::WaitUntil;

namespace {

using Strings = std::vector<std::string>;

}  // namespace

// SDL keeps per-thread data (its error text) for the session's receive thread,
// which SDL did not create and so never frees; that is SDL's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\n"; }

namespace {

constexpr char kSerial[] = "R58M123ABC";
const std::string kServerBytes = "PK\x03\x04 a stand-in for the server package";

std::string Narrow(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// What the mirror frame sees, and (like the frame) the hand-over of the
// sockets to the session; without a session the sockets are closed.
class FrameDouble : public IUsbNotify, public IServerNotifyEvent {
public:
    explicit FrameDouble(AndroidPlayManager* session) : m_session(session) {}

    void OnProgress(int percent) override { Add("progress:" + std::to_string(percent)); }
    void OnServerReady(CTcpSocket* video, CTcpSocket* control, CTcpSocket* audio, std::wstring* error,
                       std::wstring deviceName) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            readyError = *error;
            readyName = deviceName;
            validSockets = video->IsValid() + audio->IsValid() + control->IsValid();
        }
        if (m_session) {
            // Recorded before the hand-over: the session starts reporting on
            // its own threads the moment it has the sockets.
            Add("ready");
            m_session->SetSockets(*video, *audio, *control);
        } else {
            for (CTcpSocket* s : {video, audio, control})
                if (s->IsValid()) s->Close();
            Add("ready");
        }
    }
    void OnVolume(int percent) override { Add("volume:" + std::to_string(percent)); }
    void OnStopped() override { Add("stopped"); }
    void OnConnectFinished() override { Add("finished"); }
    void OnError(std::wstring tag) override { Add("error:" + Narrow(tag)); }

    bool WaitFor(const std::string& event) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, testsupport::Ceiling(), [&] {
            return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
        });
    }
    Strings Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    Strings Progress() {
        Strings out;
        for (const auto& e : Events())
            if (e.rfind("progress:", 0) == 0 || e == "ready") out.push_back(e);
        return out;
    }

    std::wstring readyError;
    std::wstring readyName;
    int validSockets = -1;

private:
    void Add(std::string e) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(std::move(e));
        }
        m_changed.notify_all();
    }
    AndroidPlayManager* m_session;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Strings m_events;
};

// Counts decoded sound; with a player added before it to the same decoder,
// also notes on the receive thread (the only one that may read the player)
// whether the player had its device open and at which rate.
class AudioFrameCounter : public FrameSinkBase {
public:
    explicit AudioFrameCounter(const FrameSinkAudioPlayer* player = nullptr) : m_player(player) {}
    bool Open(AVCodecContext*) override { return true; }
    void Close() override {}
    bool PushFrame(AVFrame*) override {
        if (m_player) {
            playerPlaying = m_player->IsPlaying();
            playerRate = m_player->DeviceFormat().freq;
        }
        ++frames;
        return true;
    }
    std::atomic<int> frames{0};
    std::atomic<bool> playerPlaying{false};
    std::atomic<int> playerRate{0};

private:
    const FrameSinkAudioPlayer* m_player;
};

class UsbServerFixture : public testing::Test {
protected:
    UsbServerFixture()
        : m_dataHome(m_home.str()), m_xdg("XDG_DATA_HOME", m_dataHome), m_frame(nullptr) {
        m_adb.SetDevices(std::string(kSerial) + "\tdevice\n");
        m_adb.Write("server.expected", kServerBytes);
        WriteServerBeside(kServerBytes);
        m_server.SetProgramDir(m_program.path().wstring());
        m_server.Params().maxSize = L"1920";
        m_server.Params().maxHeight = L"1080";
    }
    ~UsbServerFixture() override { m_server.Stop(); }

public:  // the failure table's arrange steps reach these

    void WriteServerBeside(const std::string& bytes) {
        std::filesystem::create_directories(m_program.path() / "scrcpy");
        std::ofstream(m_program.path() / "scrcpy" / "scrcpy-server-release.apk", std::ios::binary) << bytes;
    }
    void StartServer(IUsbNotify* listener) {
        m_server.SetListener(listener);
        m_server.Start(std::wstring(kSerial, kSerial + sizeof(kSerial) - 1), L"Galaxy S21");
    }
    std::string Reverses() { return m_adb.Read("reverse"); }
    std::vector<Strings> RunsOnTheFreePort() { return RunsOnTheFreePortOf(m_adb, &m_portsTaken); }
    // Every adb run, less the tunnels to ports that another program held (on a
    // shared machine other test runs use the same range): each such attempt is
    // a tunnel removed again at once, before the next port's tunnel.
    static std::vector<Strings> RunsOnTheFreePortOf(const FakeAdbFolder& adb, size_t* portsTaken) {
        const auto isTunnel = [](const Strings& r) {
            return r.size() == 5 && r[2] == "reverse" && r[3] == "localabstract:scrcpy_001ff000";
        };
        const auto isRemoval = [](const Strings& r) { return r.size() == 5 && r[2] == "reverse" && r[3] == "--remove"; };
        const auto all = adb.Runs();
        std::vector<Strings> kept;
        for (size_t i = 0; i < all.size(); ++i) {
            if (i + 2 < all.size() && isTunnel(all[i]) && isRemoval(all[i + 1]) && isTunnel(all[i + 2])) {
                ++i;
                ++*portsTaken;
                continue;
            }
            kept.push_back(all[i]);
        }
        return kept;
    }
    size_t m_portsTaken = 0;  // counted by RunsOnTheFreePort
    std::vector<pid_t> ServerPids() {
        std::vector<pid_t> pids;
        std::istringstream in(m_adb.Read("server.pid"));
        pid_t pid;
        while (in >> pid) pids.push_back(pid);
        return pids;
    }

    testsupport::TempDir m_home;
    std::string m_dataHome;
    testsupport::ScopedEnv m_xdg;
    FakeAdbFolder m_adb;
    testsupport::TempDir m_program;
    FrameDouble m_frame;
    USBServerManager m_server;
};

}  // namespace

TEST_F(UsbServerFixture, PhoneMirrorsEndToEndAndEverythingIsRemovedAtTheEnd) {
    m_adb.Write("server.conf", "frames=8\naudio_packets=6\nname=Galaxy S21\n");
    // SDL's disk driver writes what the player plays to a file.
    const auto played = m_home.path() / "played.raw";
    testsupport::ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
    testsupport::ScopedEnv file{"SDL_DISKAUDIOFILE", played.string()};
    testsupport::ScopedEnv delay{"SDL_DISKAUDIODELAY", "5"};
    FrameSinkVideoCache cache;
    FrameSinkAudioPlayer player;
    AudioFrameCounter sound(&player);
    PacketSinkDeCoder videoDecoder, audioDecoder;
    AndroidPlayManager session;
    FrameDouble frame(&session);
    videoDecoder.AddSink(&cache);
    audioDecoder.AddSink(&player);
    audioDecoder.AddSink(&sound);
    player.SetVolume(100);
    session.SetListener(&frame);
    session.VideoStream().AddSink(&videoDecoder);
    session.AudioStream().AddSink(&audioDecoder);
    session.Start(true);
    // A failed assertion leaves with the server and the session stopped
    // before the frame, the session and the sinks they call die.
    AtScopeEnd stopAll{[&] {
        m_server.Stop();
        session.Stop();
        session.Join();
    }};

    StartServer(&frame);
    ASSERT_TRUE(frame.WaitFor("volume:100"));
    EXPECT_EQ(frame.Progress(), (Strings{"progress:25", "progress:50", "progress:75", "progress:100", "ready"}));
    EXPECT_EQ(frame.readyError, L"");
    EXPECT_EQ(frame.readyName, L"Galaxy S21");
    EXPECT_EQ(frame.validSockets, 3);
    // The first free port of the range: 43490 unless another program holds it.
    const uint16_t port = m_server.Port();
    ASSERT_GE(port, USBServerManager::kFirstPort);
    ASSERT_LT(port, USBServerManager::kFirstPort + USBServerManager::kPortCount);
    const std::string tcp = "tcp:" + std::to_string(port);

    // Pictures reach the cache (the last one sent is the newest), sound the player.
    int newest = -1;
    ASSERT_TRUE(WaitUntil([&] {
        if (AVFrame* f = cache.TakeFrame()) {
            newest = testmedia::ReadFrameCounter(f);
            av_frame_free(&f);
        }
        return newest == 7;
    }));
    ASSERT_TRUE(WaitUntil([&] { return sound.frames >= 6; }));
    EXPECT_TRUE(sound.playerPlaying);
    EXPECT_EQ(sound.playerRate, 48000);
    // The device writes silence at its own pace for as long as it is open:
    // each look reads only what came since the last one, so a slow machine
    // does not spend its time reading the same silence again and again.
    std::ifstream playedFile(played, std::ios::binary);
    std::streamoff looked = 0;
    EXPECT_TRUE(WaitUntil([&] {
        playedFile.clear();
        playedFile.seekg(looked);
        char chunk[65536];
        while (playedFile.read(chunk, sizeof chunk), playedFile.gcount() > 0) {
            const std::streamsize n = playedFile.gcount();
            looked += n;
            if (std::any_of(chunk, chunk + n, [](char b) { return b != 0; })) return true;
        }
        return false;
    })) << "the phone's tone was played";
    EXPECT_EQ(frame.Events().size(), 7u) << "no error from the session";

    // What adb was asked, exactly.
    const auto runs = RunsOnTheFreePort();
    ASSERT_GE(runs.size(), 3u);
    const std::string local = (m_program.path() / "scrcpy" / "scrcpy-server-release.apk").string();
    EXPECT_EQ(runs[0], (Strings{"-s", kSerial, "push", local, "/data/local/tmp/scrcpy-server.jar"}));
    EXPECT_EQ(runs[1], (Strings{"-s", kSerial, "reverse", "localabstract:scrcpy_001ff000", tcp}));
    EXPECT_EQ(runs[2], (Strings{"-s", kSerial, "shell", "CLASSPATH=/data/local/tmp/scrcpy-server.jar", "app_process",
                                "/", "com.genymobile.scrcpy.Server", "2.7", "scid=001ff000", "log_level=debug",
                                "video_bit_rate=8000000", "max_size=1920", "stay_awake=true", "audio_codec=raw"}));
    EXPECT_EQ(Reverses(), std::string(kSerial) + "\tlocalabstract:scrcpy_001ff000\t" + tcp + "\n");

    // The frame closes: the session ends, the server follows, the tunnel goes.
    session.Stop();
    session.Join();
    ASSERT_TRUE(WaitUntil([&] { return Reverses().empty(); }));
    m_server.Stop();
    EXPECT_EQ(m_adb.CountRuns({"reverse", "--remove", "localabstract:scrcpy_001ff000"}), 1u + m_portsTaken);
    EXPECT_TRUE(LiveChildren().empty());
    EXPECT_FALSE(CTcpSocket::Connect(0x7F000001, port).IsValid()) << "listener closed";
}

TEST_F(UsbServerFixture, TakenPortMovesTheTunnelToTheNextOne) {
    // Take the port the server would use first (43490 unless another program has it).
    CTcpSocket squatter;
    uint16_t taken = USBServerManager::kFirstPort;
    for (; taken < USBServerManager::kFirstPort + 10 && !squatter.IsValid(); ++taken)
        squatter = CTcpSocket::Listen(0x7F000001, taken, 1);
    ASSERT_TRUE(squatter.IsValid());
    --taken;
    m_adb.Write("server.conf", "frames=2\naudio_packets=2\n");
    StartServer(&m_frame);
    ASSERT_TRUE(m_frame.WaitFor("ready"));
    EXPECT_EQ(m_frame.readyError, L"");
    EXPECT_GT(m_server.Port(), taken);
    Strings tunnelRuns;
    for (const auto& run : m_adb.Runs())
        if (run.size() > 2 && run[2] == "reverse") tunnelRuns.push_back(run[3] + " " + run.back());
    // The tunnel to the held port was opened and removed again (so was one to
    // any port that another program held before it); the last one is in use.
    ASSERT_GE(tunnelRuns.size(), 3u);
    const auto squatted =
        std::find(tunnelRuns.begin(), tunnelRuns.end(), "localabstract:scrcpy_001ff000 tcp:" + std::to_string(taken));
    ASSERT_NE(squatted, tunnelRuns.end());
    ASSERT_NE(squatted + 1, tunnelRuns.end());
    EXPECT_EQ(*(squatted + 1), "--remove localabstract:scrcpy_001ff000");
    EXPECT_EQ(tunnelRuns.back(), "localabstract:scrcpy_001ff000 tcp:" + std::to_string(m_server.Port()));
    m_server.Stop();
    squatter.Close();
    EXPECT_TRUE(Reverses().empty());
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(UsbServerFixture, EachFailureRoadReportsItsTextOnceAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<void(FakeAdbFolder&, UsbServerFixture&)> arrange;
        std::wstring text;
        Strings progress;
        size_t pushes;
        size_t reverses;
    };
    const Strings upTo25 = {"progress:25", "ready"};
    const Strings upTo50 = {"progress:25", "progress:50", "ready"};
    const Strings upTo75 = {"progress:25", "progress:50", "progress:75", "ready"};
    const Case cases[] = {
        {"every push fails", [](FakeAdbFolder& adb, UsbServerFixture&) { adb.FailNext("push", -1); },
         L"推送投屏软件失败", upTo25, 10, 0},
        {"adb does not start",
         [](FakeAdbFolder&, UsbServerFixture&) { AdbSetPath((testsupport::BinDir() / "no-such-adb").wstring()); },
         L"推送投屏软件失败", upTo25, 0, 0},
        {"no server file and none built in",
         [](FakeAdbFolder&, UsbServerFixture& f) { std::filesystem::remove_all(f.m_program.path() / "scrcpy"); },
         L"推送投屏软件失败", upTo25, 0, 0},
        {"reverse refused", [](FakeAdbFolder& adb, UsbServerFixture&) { adb.FailNext("reverse", -1); },
         L"服务端口无法开启", upTo50, 1, 1},
        {"server cannot be started",
         [](FakeAdbFolder&, UsbServerFixture& f) { f.m_server.Params().crop = L"1:1;reboot"; },
         L"scrcpy服务启动异常", upTo75, 1, 1},
    };
    for (const Case& c : cases) {
        FakeAdbFolder adb;  // a fresh phone for each case
        adb.SetDevices(std::string(kSerial) + "\tdevice\n");
        WriteServerBeside(kServerBytes);
        m_server.Params().crop = L"-";
        c.arrange(adb, *this);
        FrameDouble frame(nullptr);
        AtScopeEnd stopFirst{[&] {
            m_server.Stop();
            AdbSetPath((testsupport::BinDir() / "fakeadb").wstring());
        }};
        m_server.SetListener(&frame);
        m_server.Start(L"R58M123ABC", L"phone");
        ASSERT_TRUE(frame.WaitFor("ready")) << c.what;
        m_server.Stop();
        EXPECT_EQ(frame.readyError, c.text) << c.what;
        EXPECT_EQ(frame.validSockets, 0) << c.what;
        EXPECT_EQ(frame.Progress(), c.progress) << c.what;
        EXPECT_EQ(adb.CountRuns({"push"}), c.pushes) << c.what;
        size_t taken = 0;
        RunsOnTheFreePortOf(adb, &taken);
        EXPECT_EQ(adb.CountRuns({"reverse", "localabstract:scrcpy_001ff000"}), c.reverses + taken) << c.what;
        EXPECT_EQ(adb.Read("reverse"), "") << c.what << ": no tunnel left";
        EXPECT_TRUE(LiveChildren().empty()) << c.what;
    }
}

TEST_F(UsbServerFixture, BuiltInServerIsWrittenToTheScratchFolderWhenNoneIsBesideTheProgram) {
    std::filesystem::remove_all(m_program.path() / "scrcpy");
    static const std::string builtIn = "PK\x03\x04 the built-in copy";
    EmbeddedResources::Register(L"APK", EmbeddedResources::IdName(118), builtIn.data(), builtIn.size());
    m_adb.Write("server.expected", builtIn);
    m_adb.Write("server.conf", "frames=2\naudio_packets=2\n");
    StartServer(&m_frame);
    ASSERT_TRUE(m_frame.WaitFor("ready"));
    EmbeddedResources::Unregister(L"APK", EmbeddedResources::IdName(118));
    EXPECT_EQ(m_frame.readyError, L"");
    EXPECT_EQ(m_frame.validSockets, 3);
    const auto runs = m_adb.Runs();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0][3], m_dataHome + "/Tovanel/temp/scrcpy-server.apk");
    m_server.Stop();
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(UsbServerFixture, PushIsRetriedUntilItWorks) {
    m_adb.FailNext("push", 3);
    m_adb.Write("server.conf", "frames=2\naudio_packets=2\n");
    StartServer(&m_frame);
    ASSERT_TRUE(m_frame.WaitFor("ready"));
    EXPECT_EQ(m_frame.readyError, L"");
    EXPECT_EQ(m_adb.CountRuns({"push"}), 4u);
    m_server.Stop();
}

TEST_F(UsbServerFixture, ServerThatConnectsOnlyTwiceLeavesControlInvalidAndTheSessionReportsApp) {
    m_adb.Write("server.conf", "connections=2\n");
    // The two connections the server makes must arrive within this time
    // however slow the machine; the missing third one costs all of it.
    m_server.SetAcceptTimeout(testsupport::CeilingMs(3000));
    AndroidPlayManager session;
    FrameDouble frame(&session);
    session.SetListener(&frame);
    session.Start(true);
    AtScopeEnd stopAll{[&] {
        m_server.Stop();
        session.Stop();
        session.Join();
    }};
    StartServer(&frame);
    ASSERT_TRUE(frame.WaitFor("volume:100"));
    EXPECT_EQ(frame.readyError, L"");
    EXPECT_EQ(frame.validSockets, 2);
    EXPECT_EQ(frame.Events().back(), "volume:100");
    const Strings events = frame.Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "error:msg:app"), events.end());
    // The stuck server is still watched; the frame's teardown ends it.
    const auto pids = ServerPids();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(kill(pids[0], 0), 0) << "still running";
    session.Stop();
    session.Join();
    m_server.Stop();
    EXPECT_TRUE(Reverses().empty());
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(UsbServerFixture, ServerThatEndsByItselfIsNoticedAndTheTunnelRemoved) {
    m_adb.Write("server.conf", "frames=2\naudio_packets=2\nexit_when_sent=1\n");
    StartServer(&m_frame);
    ASSERT_TRUE(m_frame.WaitFor("ready"));
    ASSERT_TRUE(WaitUntil([&] { return Reverses().empty(); })) << "removed without a Stop";
    EXPECT_TRUE(WaitUntil([&] { return LiveChildren().empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return !CTcpSocket::Connect(0x7F000001, m_server.Port()).IsValid(); }));
    m_server.Stop();
}

TEST_F(UsbServerFixture, StopDuringTheWatchEndsTheServerAndRemovesTheTunnel) {
    m_adb.Write("server.conf", "frames=2\naudio_packets=2\n");
    StartServer(&m_frame);
    ASSERT_TRUE(m_frame.WaitFor("ready"));
    const auto pids = ServerPids();
    ASSERT_EQ(pids.size(), 1u);
    const auto start = std::chrono::steady_clock::now();
    m_server.Stop();
    // The server runs until it is ended: a stop that waited for it would hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::Ceiling(std::chrono::seconds(10)));
    EXPECT_TRUE(Reverses().empty());
    EXPECT_NE(kill(pids[0], 0), 0) << "the server process is gone";
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(UsbServerFixture, StopEndsAHungAdbAndStillReportsOnce) {
    m_adb.Hang("push");
    StartServer(&m_frame);
    ASSERT_TRUE(WaitUntil([&] { return m_adb.CountRuns({"push"}) == 1; })) << "adb hangs in the push";
    const auto start = std::chrono::steady_clock::now();
    m_server.Stop();
    // Without the stop, the push would hang until its own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kAdbPushTimeoutMs / 2));
    EXPECT_EQ(m_frame.Progress(), (Strings{"progress:25", "ready"}));
    EXPECT_EQ(m_frame.readyError, L"推送投屏软件失败");
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(UsbServerFixture, SecondStartEndsTheFirstRunBeforeTheNewOneBegins) {
    m_adb.Write("server.conf", "frames=2\naudio_packets=2\n");
    StartServer(&m_frame);
    ASSERT_TRUE(m_frame.WaitFor("ready"));
    FrameDouble second(nullptr);
    AtScopeEnd stopFirst{[&] { m_server.Stop(); }};
    m_server.SetListener(&second);
    m_server.Start(L"R58M123ABC", L"again");
    ASSERT_TRUE(second.WaitFor("ready"));
    EXPECT_EQ(second.readyError, L"");
    EXPECT_EQ(second.readyName, L"again");
    Strings order;
    for (const auto& run : RunsOnTheFreePort())
        if (run.size() > 3) order.push_back(run[2] + (run[2] == "reverse" ? " " + run[3] : ""));
    EXPECT_EQ(order, (Strings{"push", "reverse localabstract:scrcpy_001ff000", "shell",
                              "reverse --remove", "push", "reverse localabstract:scrcpy_001ff000", "shell"}));
    const auto pids = ServerPids();
    ASSERT_EQ(pids.size(), 2u);
    EXPECT_NE(kill(pids[0], 0), 0);
    m_server.Stop();
    EXPECT_TRUE(LiveChildren().empty());
}

TEST_F(UsbServerFixture, ACleanupQueueTakesTheRemovalOffTheStopAndTheNextRunForThePhoneWaitsForIt) {
    auto queue = std::make_shared<AdbCleanupQueue>();
    m_server.SetCleanupQueue(queue);
    m_adb.Write("server.conf", "frames=2\naudio_packets=2\n");
    StartServer(&m_frame);
    ASSERT_TRUE(m_frame.WaitFor("ready"));
    const std::wstring serial(kSerial, kSerial + sizeof(kSerial) - 1);
    const std::string tunnel = std::string(kSerial) + "\tlocalabstract:scrcpy_001ff000\ttcp:";

    // adb takes its time over the removal: the stop does not wait for it.
    const Strings removal{"reverse", "--remove", "localabstract:scrcpy_001ff000"};
    const size_t removals = m_adb.CountRuns(removal);  // one more when another program held a port
    m_adb.Hold("reverse-remove");
    AtScopeEnd release{[&] { m_adb.Release("reverse-remove"); }};
    m_server.Stop();
    EXPECT_FALSE(queue->IsIdle(serial)) << "the removal is still to come";
    EXPECT_EQ(Reverses().rfind(tunnel, 0), 0u);

    // The phone connects again at once: the new run waits for the removal
    // before it opens its tunnel, which the removal would otherwise take away.
    FrameDouble second(nullptr);
    m_server.SetListener(&second);
    m_server.Start(serial, L"again");
    ASSERT_TRUE(WaitUntil([&] { return m_adb.CountRuns(removal) == removals + 1; })) << "the removal's adb runs";
    ASSERT_TRUE(WaitUntil([&] { return queue->Waiting() == 1; })) << "the new run waits";
    m_adb.Release("reverse-remove");
    ASSERT_TRUE(second.WaitFor("ready"));
    EXPECT_EQ(second.readyError, L"");
    EXPECT_EQ(second.validSockets, 3);
    EXPECT_TRUE(queue->IsIdle(serial));
    EXPECT_EQ(Reverses(), tunnel + std::to_string(m_server.Port()) + "\n") << "the new tunnel stays";

    // Its own end is cleaned up by the queue too.
    m_server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return queue->IsIdle(serial); }));
    EXPECT_TRUE(Reverses().empty());
    EXPECT_TRUE(LiveChildren().empty());
}
