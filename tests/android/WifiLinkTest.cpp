// The Wi-Fi link in a private "pc" namespace against the simulated companion
// app in a "phone" namespace: the handshake byte for byte, its failures, the
// deadlines and caps, two phones at once, and sessions that mirror into
// decoded pictures. Nothing here touches the machine's own network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AndroidTestSupport.h"
#include "CompanionApp.h"
#include "android/mdns/MDnsMessage.h"
#include "android/mdns/MDnsRecordReader.h"
#include "android/session/AndroidPlayManager.h"
#include "android/wifi/WifiLinkCode.h"
#include "android/wifi/WifiServerManager.h"
#include "foundation/text/StringConvert.h"
#include "media/decode/PacketSinkDeCoder.h"
#include "media/sink/FrameSinkVideoCache.h"
#include "platform/MulticastUdpSocket.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace Android;
using namespace std::chrono_literals;
using companionpeer::CompanionApp;
using testsupport::Ceiling;
using testsupport::CeilingMs;
using testsupport::NetnsPair;

namespace {

constexpr uint32_t kPc = 0x0A4D0001;      // 10.77.0.1
constexpr uint32_t kPhone = 0x0A4D0002;   // 10.77.0.2
constexpr uint32_t kPhone2 = 0x0A4D0003;  // 10.77.0.3, added by the fixture
constexpr uint32_t kPhone3 = 0x0A4D0004;  // 10.77.0.4, added by the test that needs it

const std::string kHandshakeError = "验证过程错误";
const std::string kConnectionError = "连接建立错误";
const std::string kClosed = "主动断开";
const std::string kStopped = "服务停止";

std::string Utf8(const std::wstring& w) { return Unicode2Utf8Str(w); }

// One companion session as the mirror frame wires it: decoders, the newest
// picture cache and a listener.
struct MirrorSide {
    MirrorSide() {
        videoDecoder.AddSink(&cache);
        session.SetListener(&events);
        // The phone falls silent once its sound is sent; the session would end
        // itself (and empty the picture cache) that long after its last
        // packet, so no test step held back by a busy machine may come near it.
        session.SetAudioTimeout(CeilingMs());
        // No test here waits for a late header: the phone sends them at once.
        session.SetHeaderTimeout(CeilingMs());
        session.VideoStream().AddSink(&videoDecoder);
        session.AudioStream().AddSink(&audioDecoder);
    }
    ~MirrorSide() {
        session.Stop();
        session.Join();
    }
    // The newest decoded picture's counter once it reaches atLeast; -1 otherwise.
    int WaitPicture(int atLeast) {
        const auto deadline = std::chrono::steady_clock::now() + Ceiling();
        while (std::chrono::steady_clock::now() < deadline) {
            if (AVFrame* f = cache.TakeFrame()) {
                const int c = testmedia::ReadFrameCounter(f);
                av_frame_free(&f);
                if (c >= atLeast) return c;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }
    androidtest::RecordingListener events;
    FrameSinkVideoCache cache;
    PacketSinkDeCoder videoDecoder;
    PacketSinkDeCoder audioDecoder;
    AndroidPlayManager session;
};

// The Android page's side: creates and starts a session per phone (or
// refuses), and hands invalid sockets to a session whose link failed.
class FakePage : public IConnectNotify {
public:
    struct Disconnect {
        AndroidPlayManager* session;
        std::string reason;
        std::string name;
        std::chrono::steady_clock::time_point at;  // when the link reported it
    };

    AndroidPlayManager* OnConnect(std::wstring deviceName) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connects.push_back(Utf8(deviceName));
        m_order.push_back("connect:" + Utf8(deviceName));
        AndroidPlayManager* result = nullptr;
        if (!refuse) {
            m_sides.push_back(std::make_unique<MirrorSide>());
            m_sides.back()->session.Start(false);
            // As a user pressing "btn_access" at once: the link attaches only
            // after this returns.
            if (requestAtConnect) m_sides.back()->session.RequestWifiStream();
            result = &m_sides.back()->session;
        }
        m_changed.notify_all();
        return result;
    }

    void OnDisconnect(AndroidPlayManager* session, std::wstring* reason, std::wstring deviceName) override {
        if (!reason->empty() && session) session->SetSockets(CTcpSocket(), CTcpSocket(), CTcpSocket());
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disconnects.push_back({session, Utf8(*reason), Utf8(deviceName), std::chrono::steady_clock::now()});
        m_order.push_back("disconnect:" + Utf8(deviceName));
        m_changed.notify_all();
    }

    // wait: the scaled hang ceiling, or a short time that is meant to run out.
    bool WaitConnects(size_t n, std::chrono::milliseconds wait = Ceiling()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, wait, [&] { return m_connects.size() >= n; });
    }
    bool WaitDisconnects(size_t n, std::chrono::milliseconds wait = Ceiling()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, wait, [&] { return m_disconnects.size() >= n; });
    }
    std::vector<std::string> Connects() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connects;
    }
    std::vector<Disconnect> Disconnects() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnects;
    }
    // "connect:<name>" and "disconnect:<name>" in the order the link called;
    // it calls from its one loop thread.
    std::vector<std::string> Order() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_order;
    }
    MirrorSide* Side(size_t i) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return i < m_sides.size() ? m_sides[i].get() : nullptr;
    }

    std::atomic<bool> refuse{false};
    std::atomic<bool> requestAtConnect{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_connects;
    std::vector<Disconnect> m_disconnects;
    std::vector<std::string> m_order;
    std::vector<std::unique_ptr<MirrorSide>> m_sides;
};

class WifiLinkTest : public testing::Test {
protected:
    void SetUp() override {
        ns = std::make_unique<NetnsPair>();
        if (!ns->Ok()) TOVANEL_SKIP_UNLESS_CI("network namespaces cannot be made here: " << ns->Error());
        auto r = testsupport::RunProcess(
            {"ip", "-n", ns->Namespace("phone"), "addr", "add", "10.77.0.3/24", "dev", "eth0"}, Ceiling());
        ASSERT_EQ(r.exitCode, 0) << r.output;
        link = std::make_unique<WifiServerManager>();
        link->SetListener(&page);
        // Every deadline is the hang ceiling, so that a busy machine holding
        // a test back between two steps of a phone never runs into one. A
        // test of a deadline shortens that one before StartLink (kShortMs:
        // still long enough for a phone held back by a busy machine) and
        // waits far longer for its effect.
        deadlines.helloMs = deadlines.deviceInfoMs = deadlines.streamRequestMs = deadlines.replyMs =
            deadlines.mediaMs = deadlines.silentMs = CeilingMs();
    }
    void TearDown() override {
        if (link) {
            link->Stop();
            EXPECT_TRUE(link->IsStopped(Ceiling()));
        }
        apps.clear();
        link.reset();  // before the page, whose sessions it may still name
    }

    // Starts the link inside the pc namespace (its loop and announcer threads
    // are created there and stay there).
    void StartLink() {
        link->SetDeadlines(deadlines);
        bool started = false;
        ASSERT_TRUE(ns->RunIn("pc", [&] { started = link->Start(); }));
        ASSERT_TRUE(started);
        port = ntohs(link->GetListenAddress().sin_port);
        ASSERT_NE(port, 0);
    }

    CompanionApp& App(uint32_t from = kPhone) {
        companionpeer::Target t;
        t.netns = ns->Namespace("phone");
        t.pcAddress = kPc;
        t.port = port;
        t.localAddress = from;
        apps.push_back(std::make_unique<CompanionApp>(t));
        return *apps.back();
    }

    // The app's part up to the stream parameters; the session was created.
    void Handshake(CompanionApp& app, const std::string& name, size_t connectsBefore) {
        ASSERT_TRUE(app.Connect());
        ASSERT_TRUE(app.SendHello());
        ASSERT_TRUE(app.SendDeviceInfo(name));
        ASSERT_TRUE(page.WaitConnects(connectsBefore + 1));
        ASSERT_NE(page.Side(connectsBefore), nullptr);
    }

    // The frame's connection-request step ends: the link sends the parameters.
    // The frame asks once; the link joins the session just after OnConnect
    // returns, so a request made at once is kept by the session until then.
    phonepeer::Bytes RequestStream(CompanionApp& app, size_t side) {
        phonepeer::Bytes params;
        page.Side(side)->session.RequestWifiStream();
        if (!app.ReadStreamParams(&params, CeilingMs())) ADD_FAILURE() << "no stream parameters";
        return params;
    }

    static phonepeer::PeerOptions Media(int frames) {
        phonepeer::PeerOptions o;
        o.videoFrames = frames;
        o.audioPackets = 5;
        return o;
    }

    static inline const int kShortMs = CeilingMs(2000);

    std::unique_ptr<NetnsPair> ns;
    FakePage page;
    std::unique_ptr<WifiServerManager> link;
    WifiServerManager::Deadlines deadlines;
    std::vector<std::unique_ptr<CompanionApp>> apps;
    uint16_t port = 0;
};

}  // namespace

TEST(WifiLinkText, StreamParametersConnectionCodeAndQrAddress) {
    const std::string params = WifiServerManager::StreamParams(1920);
    EXPECT_EQ(params, "bitRate=8000000,maxFps=-1,maxSize=1920");
    EXPECT_EQ(params.size(), 38u);
    EXPECT_EQ(WifiServerManager::StreamParams(-1), "bitRate=8000000,maxFps=-1,maxSize=-1");

    EXPECT_EQ(FormatConnectCode(0xC0A80117, 5678), L"02305678");   // 192.168.1.23
    EXPECT_EQ(FormatConnectCode(0x0A0000FF, 65535), L"25565535");  // 10.0.0.255
    EXPECT_EQ(FormatConnectCode(0, 80), L"00000080");              // no adapter

    NetAdapterInfo a, b;
    for (int i = 0; i < 11; ++i) {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(0x0A000001 + i);
        a.IPv4.push_back(s);
    }
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(0xC0A80117);
    b.IPv4.push_back(s);
    const auto eleven = CollectQrAddresses({a});
    ASSERT_EQ(eleven.size(), 10u) << "only the first ten addresses";
    EXPECT_EQ(eleven.front(), "10.0.0.1");
    EXPECT_EQ(eleven.back(), "10.0.0.10");
    EXPECT_EQ(CollectQrAddresses({b, a}, 2), (std::vector<std::string>{"192.168.1.23", "10.0.0.1"}));

    EXPECT_EQ(BuildQrAddress("https://h.example", 5678, {"192.168.1.23", "10.0.0.1"}, "ch7"),
              "https://h.example/Index/Ferrolin/RecordingScreen?port=5678&ip=192.168.1.23,10.0.0.1,&vform=ch7");
    EXPECT_EQ(BuildQrAddress("https://h.example", 5678, {}, "ch7"), "");
}

TEST_F(WifiLinkTest, CompanionAppMirrorsIntoDecodedPictures) {
    link->SetMaxSize(1920);
    StartLink();
    CompanionApp& app = App();
    ASSERT_NO_FATAL_FAILURE(Handshake(app, "Pixel 9 像素", 0));
    EXPECT_EQ(page.Connects(), std::vector<std::string>{"Pixel 9 像素"});

    const phonepeer::Bytes params = RequestStream(app, 0);
    std::string expected = std::string(1, '\x26') + "bitRate=8000000,maxFps=-1,maxSize=1920";
    EXPECT_EQ(std::string(params.begin(), params.end()), expected);

    ASSERT_TRUE(app.SendReply());
    ASSERT_TRUE(app.OpenMedia(Media(8)));
    ASSERT_TRUE(page.WaitDisconnects(1));
    const auto d = page.Disconnects()[0];
    EXPECT_EQ(d.reason, "") << "success: the media connections went to the session";
    EXPECT_EQ(d.name, "Pixel 9 像素");
    EXPECT_EQ(d.session, &page.Side(0)->session);
    EXPECT_TRUE(app.WaitClosedByPc()) << "the first connection is done";

    MirrorSide& side = *page.Side(0);
    EXPECT_EQ(side.WaitPicture(7), 7);
    EXPECT_TRUE(side.events.WaitFor("volume:100"));
    EXPECT_EQ(side.events.Count("error:msg:app"), 0u);

    // Stopping the session now asks the link for nothing: it is no longer linked.
    side.session.Stop();
    side.session.Join();
    EXPECT_TRUE(app.Peer()->WaitVideoClosedByPc());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(page.Disconnects().size(), 1u);
}

TEST_F(WifiLinkTest, StreamAskedBeforeTheLinkAttachesIsSentOnce) {
    page.requestAtConnect = true;
    link->SetMaxSize(720);
    StartLink();
    CompanionApp& app = App();
    ASSERT_NO_FATAL_FAILURE(Handshake(app, "quick", 0));
    phonepeer::Bytes params;
    ASSERT_TRUE(app.ReadStreamParams(&params, CeilingMs())) << "the kept request reaches the phone";
    EXPECT_EQ(std::string(params.begin() + 1, params.end()), "bitRate=8000000,maxFps=-1,maxSize=720");
    ASSERT_TRUE(app.SendReply());
    ASSERT_TRUE(app.OpenMedia(Media(3)));
    ASSERT_TRUE(page.WaitDisconnects(1));
    EXPECT_EQ(page.Disconnects()[0].reason, "");
    EXPECT_EQ(page.Side(0)->WaitPicture(2), 2);
    page.Side(0)->session.Stop();
    page.Side(0)->session.Join();
}

TEST_F(WifiLinkTest, TwoPhonesFromTwoAddressesMirrorAtOnce) {
    StartLink();
    CompanionApp& one = App(kPhone);
    CompanionApp& two = App(kPhone2);
    ASSERT_NO_FATAL_FAILURE(Handshake(one, "one", 0));
    ASSERT_NO_FATAL_FAILURE(Handshake(two, "two", 1));
    RequestStream(one, 0);
    RequestStream(two, 1);
    ASSERT_TRUE(one.SendReply());
    ASSERT_TRUE(two.SendReply());
    ASSERT_TRUE(two.OpenMedia(Media(6)));
    ASSERT_TRUE(one.OpenMedia(Media(4)));
    ASSERT_TRUE(page.WaitDisconnects(2));
    for (const auto& d : page.Disconnects()) EXPECT_EQ(d.reason, "") << d.name;
    EXPECT_EQ(page.Side(0)->WaitPicture(3), 3);
    EXPECT_EQ(page.Side(1)->WaitPicture(5), 5);
}

TEST_F(WifiLinkTest, BrokenHandshakesEndWithTheHandshakeError) {
    // Two of the cases end at the hello or the device information deadline.
    deadlines.helloMs = deadlines.deviceInfoMs = kShortMs;
    // Every case comes from the one address, which must not be kept waiting.
    WifiServerManager::SourceBackoff patient;
    patient.failuresBeforeWait = 1000;
    link->SetSourceBackoff(patient);
    StartLink();
    struct Case {
        const char* what;
        std::function<void(CompanionApp&)> play;
        bool sessionMade;
    } cases[] = {
        {"token differs in one byte",
         [](CompanionApp& a) {
             std::string token = companionpeer::kToken;
             token[17] ^= 1;
             a.SendHello(token);
             a.SendDeviceInfo("x");
         },
         false},
        {"hello cut short, then closed",
         [](CompanionApp& a) {
             const phonepeer::Bytes hello = companionpeer::HelloBytes();
             a.Send(phonepeer::Bytes(hello.begin(), hello.begin() + 20));
             a.CloseFirst();
         },
         false},
        {"device information cut short, then closed",
         [](CompanionApp& a) {
             a.SendHello();
             a.Send(phonepeer::Bytes(500, 'n'));
             a.CloseFirst();
         },
         false},
        {"device information cut short, then silence past the deadline",
         [](CompanionApp& a) {
             a.SendHello();
             a.Send(phonepeer::Bytes(500, 'n'));
         },
         false},
        {"silence after connecting",
         [](CompanionApp&) {}, false},
        {"data while the stream is not yet asked for",
         [](CompanionApp& a) {
             a.SendHello();
             a.SendDeviceInfo("eager");
             a.Send(phonepeer::Bytes{7});
         },
         true},
    };
    size_t ended = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t sessions = page.Connects().size();
        CompanionApp& app = App();
        ASSERT_TRUE(app.Connect());
        c.play(app);
        ASSERT_TRUE(page.WaitDisconnects(++ended));
        const auto d = page.Disconnects().back();
        EXPECT_EQ(d.reason, kHandshakeError);
        EXPECT_EQ(d.session != nullptr, c.sessionMade);
        EXPECT_EQ(page.Connects().size(), sessions + (c.sessionMade ? 1 : 0));
        EXPECT_TRUE(app.WaitClosedByPc());
        if (c.sessionMade) {
            // The page released the session's runner with invalid sockets.
            EXPECT_TRUE(page.Side(sessions)->events.WaitFor("error:msg:app"));
        }
    }
}

TEST_F(WifiLinkTest, FullDeviceNameBlockAndRefusal) {
    StartLink();
    const std::string full(1024, 'N');
    CompanionApp& app = App();
    ASSERT_NO_FATAL_FAILURE(Handshake(app, full, 0));
    EXPECT_EQ(page.Connects()[0], full) << "no zero byte: the whole block is the name";

    page.refuse = true;
    CompanionApp& refused = App(kPhone2);
    ASSERT_TRUE(refused.Connect());
    ASSERT_TRUE(refused.SendHello());
    ASSERT_TRUE(refused.SendDeviceInfo("unwanted"));
    ASSERT_TRUE(page.WaitDisconnects(1));
    EXPECT_EQ(page.Disconnects()[0].reason, kHandshakeError);
    EXPECT_EQ(page.Disconnects()[0].session, nullptr);
    EXPECT_EQ(page.Disconnects()[0].name, "unwanted");
    EXPECT_TRUE(refused.WaitClosedByPc());
}

TEST_F(WifiLinkTest, UnexpectedDataOrConnectionsAfterTheReply) {
    StartLink();
    // Extra bytes after the reply.
    CompanionApp& chatty = App(kPhone);
    ASSERT_NO_FATAL_FAILURE(Handshake(chatty, "chatty", 0));
    RequestStream(chatty, 0);
    ASSERT_TRUE(chatty.Send(phonepeer::Bytes{1, 2}));
    ASSERT_TRUE(page.WaitDisconnects(1));
    EXPECT_EQ(page.Disconnects()[0].reason, kHandshakeError);
    EXPECT_TRUE(chatty.WaitClosedByPc());

    // A second connection from the address of a phone still in its handshake.
    CompanionApp& early = App(kPhone2);
    ASSERT_NO_FATAL_FAILURE(Handshake(early, "early", 1));
    ASSERT_TRUE(early.OpenExtraConnection());
    ASSERT_TRUE(page.WaitDisconnects(2));
    EXPECT_EQ(page.Disconnects()[1].reason, kConnectionError);
    EXPECT_EQ(page.Disconnects()[1].name, "early");
    EXPECT_TRUE(early.WaitClosedByPc());
    EXPECT_TRUE(page.Side(1)->events.WaitFor("error:msg:app"));
}

TEST_F(WifiLinkTest, SilentReplyHoldsNewPhonesOnlyUntilItsDeadline) {
    deadlines.replyMs = kShortMs;
    StartLink();
    CompanionApp& silent = App(kPhone);
    ASSERT_NO_FATAL_FAILURE(Handshake(silent, "silent", 0));
    RequestStream(silent, 0);  // and never answers

    CompanionApp& next = App(kPhone2);
    ASSERT_TRUE(next.Connect());
    ASSERT_TRUE(next.SendHello());
    ASSERT_TRUE(next.SendDeviceInfo("next"));
    ASSERT_TRUE(page.WaitConnects(2)) << "the silent phone's deadline frees the link";
    // No accept while a reply is awaited: the next phone is taken only once
    // the silent one has ended, however long the machine took to get here.
    EXPECT_EQ(page.Order(), (std::vector<std::string>{"connect:silent", "disconnect:silent", "connect:next"}));
    const auto d = page.Disconnects();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].name, "silent");
    EXPECT_EQ(d[0].reason, kHandshakeError);
}

TEST_F(WifiLinkTest, ClosedFirstConnectionIsNotPolledWhileMediaAreAwaited) {
    deadlines.mediaMs = kShortMs;
    StartLink();
    CompanionApp& app = App();
    ASSERT_NO_FATAL_FAILURE(Handshake(app, "closer", 0));
    RequestStream(app, 0);
    const auto replied = std::chrono::steady_clock::now();
    ASSERT_TRUE(app.SendReply());
    app.CloseFirst();

    // A loop that kept polling the closed connection would burn a whole core.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(400ms);
    getrusage(RUSAGE_SELF, &after);
    const auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    EXPECT_LT(cpuMs(after) - cpuMs(before), 150);

    // No media within the deadline: ended, and the session is released. The
    // closed connection itself ended nothing: the end came no earlier than
    // the media deadline after the reply, however slow the machine.
    ASSERT_TRUE(page.WaitDisconnects(1));
    EXPECT_EQ(page.Disconnects()[0].reason, kHandshakeError);
    EXPECT_GE(page.Disconnects()[0].at - replied, std::chrono::milliseconds(kShortMs));
    EXPECT_TRUE(page.Side(0)->events.WaitFor("error:msg:app"));
}

// With every place taken, a newcomer takes the place of a handshake that has
// not completed, whatever that one sent (closed without a report); a phone
// that completed its handshake keeps its place, and with no place to give
// up the newcomer is closed at once.
TEST_F(WifiLinkTest, UnfinishedHandshakesGiveUpTheirPlacesCompletedOnesNever) {
    link->SetMaxConnections(2);
    StartLink();
    ASSERT_EQ(testsupport::RunProcess(
                  {"ip", "-n", ns->Namespace("phone"), "addr", "add", "10.77.0.4/24", "dev", "eth0"}, Ceiling())
                  .exitCode,
              0);
    CompanionApp& early = App(kPhone);
    ASSERT_TRUE(early.Connect());
    const phonepeer::Bytes hello = companionpeer::HelloBytes();
    ASSERT_TRUE(early.Send(phonepeer::Bytes(hello.begin(), hello.begin() + 5)));
    // A phone connecting after it: once its handshake is heard, the link has
    // taken and read the early one too (it takes connections in order).
    CompanionApp& phone = App(kPhone3);
    ASSERT_NO_FATAL_FAILURE(Handshake(phone, "phone", 0));

    CompanionApp& newcomer = App(kPhone2);
    ASSERT_TRUE(newcomer.Connect());
    EXPECT_TRUE(early.WaitClosedByPc()) << "five bytes of a hello do not keep a place";
    EXPECT_FALSE(phone.WaitClosedByPc(100)) << "the phone keeps its place";
    ASSERT_TRUE(newcomer.SendHello());
    ASSERT_TRUE(newcomer.SendDeviceInfo("newcomer"));
    ASSERT_TRUE(page.WaitConnects(2));
    EXPECT_TRUE(page.Disconnects().empty());

    // Both places held by completed handshakes: a newcomer finds none.
    CompanionApp& late = App(kPhone);
    ASSERT_TRUE(late.Connect());
    EXPECT_TRUE(late.WaitClosedByPc());
    EXPECT_FALSE(phone.WaitClosedByPc(100));
    EXPECT_FALSE(newcomer.WaitClosedByPc(100));
    EXPECT_TRUE(page.Disconnects().empty());
}

// Neighbours, each from an address of its own in the phone namespace, that
// hold a connection to the link open, each having sent `bytes` bytes of
// nothing useful, and open a new one whenever the link closes theirs. Stops
// (and closes everything) when it goes.
class NeighbourCrowd {
public:
    NeighbourCrowd(const NetnsPair& ns, uint16_t port, int count, size_t bytes) {
        for (int i = 0; i < count; ++i) {
            m_addresses.push_back("10.77.0." + std::to_string(100 + i));
            auto r = testsupport::RunProcess(
                {"ip", "-n", ns.Namespace("phone"), "addr", "add", m_addresses.back() + "/24", "dev", "eth0"},
                Ceiling());
            if (r.exitCode != 0) {
                m_error = r.output;
                return;
            }
        }
        m_thread = std::thread([this, &ns, port, bytes] {
            if (!ns.EnterOnThisThread("phone")) return;
            auto open = [&](const std::string& from) {
                const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in local{}, to{};
                local.sin_family = to.sin_family = AF_INET;
                inet_pton(AF_INET, from.c_str(), &local.sin_addr);
                to.sin_addr.s_addr = htonl(kPc);
                to.sin_port = htons(port);
                if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                    close(fd);
                    return -1;
                }
                const std::string junk(bytes, 'x');
                if (!junk.empty()) send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
                return fd;
            };
            std::vector<int> fds;
            for (const std::string& a : m_addresses) fds.push_back(open(a));
            while (!m_stop) {
                std::vector<pollfd> p;
                for (int fd : fds) p.push_back({fd, POLLIN, 0});
                if (poll(p.data(), p.size(), 50) <= 0) continue;
                for (size_t i = 0; i < fds.size(); ++i) {
                    if (!p[i].revents) continue;
                    close(fds[i]);
                    fds[i] = open(m_addresses[i]);
                    ++m_reopened;
                }
            }
            for (int fd : fds) close(fd);
        });
    }
    ~NeighbourCrowd() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    const std::string& Error() const { return m_error; }
    // Waits until the link has closed n of the crowd's connections.
    bool WaitTurnedAway(int n) const {
        return testsupport::WaitUntil([&] { return m_reopened >= n; });
    }

private:
    std::vector<std::string> m_addresses;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_reopened{0};
    std::thread m_thread;
};

// Thirty silent neighbours: a phone still gets in, and its name shows
// without the controls that would reverse it.
TEST_F(WifiLinkTest, SilentNeighboursCannotKeepAPhoneOut) {
    deadlines.silentMs = kShortMs;
    StartLink();
    constexpr int kNeighbours = 30;
    NeighbourCrowd crowd(*ns, port, kNeighbours, 0);
    ASSERT_EQ(crowd.Error(), "");
    EXPECT_TRUE(crowd.WaitTurnedAway(kNeighbours)) << "every place taken, newcomers turned away";

    CompanionApp& app = App();
    ASSERT_NO_FATAL_FAILURE(Handshake(app, "evil\u202Egnp.exe", 0));
    crowd.Stop();
    EXPECT_EQ(page.Connects()[0], "evilgnp.exe");
    RequestStream(app, 0);
    for (const auto& d : page.Disconnects()) {
        EXPECT_EQ(d.reason, kHandshakeError);
        EXPECT_EQ(d.session, nullptr);
    }
}

// Thirty neighbours that each send one byte and never time out (every
// deadline is the hang ceiling here): only giving their places up lets a
// phone in. The real companion program gets in and mirrors, three times in a
// row while the crowd goes on.
TEST_F(WifiLinkTest, OneByteNeighboursCannotKeepTheCompanionOut) {
    StartLink();
    constexpr int kNeighbours = 30;
    NeighbourCrowd crowd(*ns, port, kNeighbours, 1);
    ASSERT_EQ(crowd.Error(), "");
    EXPECT_TRUE(crowd.WaitTurnedAway(kNeighbours)) << "every place taken, newcomers turned away";

    for (size_t run = 0; run < 3; ++run) {
        SCOPED_TRACE("companion run " + std::to_string(run));
        testsupport::SpawnedProcess program;
        ASSERT_TRUE(program.Start(ns->In("phone", {(testsupport::BinDir() / "companionpeer").string(), "--address",
                                                   "10.77.0.1", "--port", std::to_string(port), "--name",
                                                   "companion", "--frames", "5", "--audio-packets", "5",
                                                   "--interval-ms", "0"})));
        ASSERT_TRUE(page.WaitConnects(run + 1)) << "the companion did not get in";
        page.Side(run)->session.RequestWifiStream();
        std::string line;
        program.ReadLine(line, Ceiling());
        EXPECT_EQ(line, "bitRate=8000000,maxFps=-1,maxSize=-1");
        MirrorSide& side = *page.Side(run);
        EXPECT_EQ(side.WaitPicture(4), 4);
        side.session.Stop();
        side.session.Join();
        EXPECT_EQ(program.Wait(Ceiling()), 0);
    }
    // Neighbours that give up their places, or find none, are closed without
    // a word to the user: so far the only reports are the companion's own
    // handovers. (The crowd's end, below, cuts the hellos of those that hold
    // places, which are reported as such.)
    const auto d = page.Disconnects();
    EXPECT_EQ(d.size(), 3u);
    for (const auto& e : d) EXPECT_EQ(e.reason, "") << e.name;
    crowd.Stop();
}

// An address whose handshakes keep failing is closed at once for a while;
// another address gets in meanwhile, and the failing one gets a place again
// once its wait is over. A completed handshake clears the failures before it.
TEST_F(WifiLinkTest, ASourceThatKeepsFailingWaitsBeforeItGetsAPlaceAgain) {
    WifiServerManager::SourceBackoff backoff;
    backoff.failuresBeforeWait = 3;
    backoff.firstWaitMs = kShortMs;
    link->SetSourceBackoff(backoff);
    StartLink();
    // A wrong hello from the second address: it had a place when the link reports it.
    auto failOnce = [&] {
        const size_t before = page.Disconnects().size();
        CompanionApp& bad = App(kPhone2);
        ASSERT_TRUE(bad.Connect());
        std::string token = companionpeer::kToken;
        token[3] ^= 1;
        ASSERT_TRUE(bad.SendHello(token));
        ASSERT_TRUE(page.WaitDisconnects(before + 1));
        EXPECT_EQ(page.Disconnects().back().reason, kHandshakeError);
        EXPECT_TRUE(bad.WaitClosedByPc());
    };
    ASSERT_NO_FATAL_FAILURE(failOnce());
    ASSERT_NO_FATAL_FAILURE(failOnce());
    CompanionApp& good = App(kPhone2);
    ASSERT_NO_FATAL_FAILURE(Handshake(good, "good", 0));
    RequestStream(good, 0);
    page.Side(0)->session.Stop();
    ASSERT_TRUE(page.WaitDisconnects(3));
    EXPECT_EQ(page.Disconnects().back().reason, kClosed);
    // Counted afresh: two failures more leave it a place, the third does not.
    for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(failOnce());
    const auto third = page.Disconnects().back().at;

    // Waiting: closed as it comes, with no record and no report.
    CompanionApp& waiting = App(kPhone2);
    ASSERT_TRUE(waiting.Connect());
    EXPECT_TRUE(waiting.WaitClosedByPc());
    // Another address is not held up by it.
    CompanionApp& phone = App(kPhone);
    ASSERT_NO_FATAL_FAILURE(Handshake(phone, "phone", 1));
    EXPECT_EQ(page.Disconnects().size(), 6u);

    // After its wait it gets a place again: its next bad hello is heard.
    bool placed = false;
    const auto until = std::chrono::steady_clock::now() + Ceiling();
    while (!placed && std::chrono::steady_clock::now() < until) {
        CompanionApp& again = App(kPhone2);
        ASSERT_TRUE(again.Connect());
        std::string token = companionpeer::kToken;
        token[3] ^= 1;
        again.SendHello(token);
        placed = page.WaitDisconnects(7, 200ms);
        if (!placed) {
            EXPECT_TRUE(again.WaitClosedByPc());
        }
    }
    ASSERT_TRUE(placed);
    EXPECT_GE(page.Disconnects().back().at - third, std::chrono::milliseconds(kShortMs)) << "placed before its wait";
    // That fourth failure in a row makes it wait again, longer.
    CompanionApp& fourth = App(kPhone2);
    ASSERT_TRUE(fourth.Connect());
    EXPECT_TRUE(fourth.WaitClosedByPc());
    EXPECT_EQ(page.Disconnects().size(), 7u);
}

TEST_F(WifiLinkTest, SessionStopBeforeMediaClosesWithoutShowing) {
    StartLink();
    CompanionApp& app = App();
    ASSERT_NO_FATAL_FAILURE(Handshake(app, "stopped early", 0));
    RequestStream(app, 0);  // the session is linked once its request got through
    MirrorSide& side = *page.Side(0);
    side.session.Stop();
    ASSERT_TRUE(page.WaitDisconnects(1));
    EXPECT_EQ(page.Disconnects()[0].reason, kClosed);
    EXPECT_TRUE(app.WaitClosedByPc());
    side.session.Join();
    EXPECT_TRUE(side.events.WaitFor("stopped"));
}

TEST_F(WifiLinkTest, StopEndsEveryOpenPhoneAndTheListener) {
    link->SetMaxConnections(2);
    StartLink();
    CompanionApp& one = App(kPhone);
    ASSERT_NO_FATAL_FAILURE(Handshake(one, "one", 0));
    CompanionApp& two = App(kPhone2);
    ASSERT_NO_FATAL_FAILURE(Handshake(two, "two", 1));
    // Both places are held by phones: a third one, over the cap of two, is
    // turned away.
    auto added = testsupport::RunProcess(
        {"ip", "-n", ns->Namespace("phone"), "addr", "add", "10.77.0.4/24", "dev", "eth0"}, Ceiling());
    ASSERT_EQ(added.exitCode, 0) << added.output;
    CompanionApp& third = App(kPhone3);
    ASSERT_TRUE(third.Connect());
    ASSERT_TRUE(third.WaitClosedByPc());

    link->Stop();
    ASSERT_TRUE(link->IsStopped(Ceiling()));
    const auto d = page.Disconnects();
    ASSERT_EQ(d.size(), 2u);
    for (const auto& e : d) EXPECT_EQ(e.reason, kStopped);
    EXPECT_TRUE(one.WaitClosedByPc());
    EXPECT_TRUE(two.WaitClosedByPc());
    EXPECT_FALSE(App().Connect()) << "nothing listens any more";

    // A new start listens again (on a new port) and serves phones.
    StartLink();
    CompanionApp& again = App();
    ASSERT_NO_FATAL_FAILURE(Handshake(again, "again", 2));
}

TEST_F(WifiLinkTest, AnnouncesTheListenerPortAndRenewsTheTime) {
    MulticastUdpSocket group;
    ASSERT_TRUE(ns->RunIn("phone", [&] {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(kPhone);
        in_addr g{};
        inet_pton(AF_INET, "224.0.0.251", &g);
        group.OpenV4(local, MulticastUdpSocket::InterfaceIndex("eth0"), g, MDnsPort);
    }));
    ASSERT_TRUE(group.IsOpen());

    // The next response carrying records of the given time to live.
    auto next = [&](uint32_t ttl) -> std::optional<MDnsParsedMessage> {
        const auto deadline = std::chrono::steady_clock::now() + Ceiling();
        uint8_t buf[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{group.Fd(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = recv(group.Fd(), buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) continue;
            auto m = MDnsParseMessage(buf, static_cast<size_t>(n));
            if (m && (m->flags & 0x8000) && !m->records.empty() && m->records[0].ttl == ttl) return m;
        }
        return std::nullopt;
    };
    auto txtTime = [](const MDnsParsedMessage& m) -> long long {
        for (const auto& r : m.records)
            if (r.type == MDnsTypeTXT && r.strings.size() == 1 && r.strings[0].rfind("time=", 0) == 0)
                return std::stoll(r.strings[0].substr(5));
        return -1;
    };

    const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    StartLink();
    auto hello = next(60);
    ASSERT_TRUE(hello);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(hello->records[0].name, "_vavaroro._rar.avozo.");
    EXPECT_EQ(hello->records[0].target, std::string(host) + "._vavaroro._rar.avozo.");
    bool srvSeen = false;
    for (const auto& r : hello->records) {
        if (r.type != MDnsTypeSRV) continue;
        srvSeen = true;
        EXPECT_EQ(r.port, port);
        EXPECT_EQ(r.target, std::string(host) + ".local.");
    }
    EXPECT_TRUE(srvSeen);
    const long long first = txtTime(*hello);
    EXPECT_GE(first, before);

    std::this_thread::sleep_for(20ms);
    link->RequestAnnounce();
    ASSERT_TRUE(next(0)) << "the old announcement is withdrawn first";
    auto renewed = next(60);
    ASSERT_TRUE(renewed);
    EXPECT_GT(txtTime(*renewed), first);

    link->Stop();
    ASSERT_TRUE(link->IsStopped(Ceiling()));
    EXPECT_TRUE(next(0)) << "stopping says goodbye";
}

TEST_F(WifiLinkTest, CompanionPeerProgramMirrorsAndEndsWithTheSession) {
    link->SetMaxSize(1280);
    StartLink();
    testsupport::SpawnedProcess program;
    ASSERT_TRUE(program.Start(ns->In("phone", {(testsupport::BinDir() / "companionpeer").string(), "--address",
                                               "10.77.0.1", "--port", std::to_string(port), "--name", "program",
                                               "--frames", "5", "--audio-packets", "5", "--interval-ms", "0"})));
    ASSERT_TRUE(page.WaitConnects(1));
    EXPECT_EQ(page.Connects()[0], "program");
    std::string line;
    page.Side(0)->session.RequestWifiStream();
    program.ReadLine(line, Ceiling());
    EXPECT_EQ(line, "bitRate=8000000,maxFps=-1,maxSize=1280");
    ASSERT_TRUE(page.WaitDisconnects(1));
    EXPECT_EQ(page.Disconnects()[0].reason, "");
    MirrorSide& side = *page.Side(0);
    EXPECT_EQ(side.WaitPicture(4), 4);
    side.session.Stop();
    side.session.Join();
    EXPECT_EQ(program.Wait(Ceiling()), 0) << "the program ends when the PC closes its video";
}
