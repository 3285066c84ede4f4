// The control stream over a real loopback connection: what the sender writes,
// what the receiver makes of the phone's messages, the queue limit and the
// stop/start cycle.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "AndroidTestSupport.h"
#include "PhoneWire.h"
#include "android/control/AndroidPlayControlStream.h"
#include "foundation/hooks/MainDlgPort.h"
#include "support/Waits.h"

using namespace Android;
using androidtest::ClipboardDouble;
using androidtest::Connected;
using androidtest::SocketPair;
using phonepeer::Bytes;

namespace {

// Each call makes a new heap message. PushMsg takes it over when it returns true; when it returns
// false the caller still owns it and must delete it.
InjectKeyCode* Key(uint32_t code) {
    auto* m = new InjectKeyCode;
    m->keycode = code;
    return m;
}

// Reads from the phone's end until n bytes arrived (or the hang ceiling passed).
Bytes ReadPhone(CTcpSocket& phone, size_t n) {
    // The buffer is cut down to what RecvTimeout reported, so a timeout or an error gives an empty
    // vector. Tests check the size before they index into the result.
    Bytes out(n);
    const int got = phone.RecvTimeout(out.data(), static_cast<unsigned>(n), testsupport::CeilingMs());
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

// The control stream with a running session's socket, stopped the way the session stops it.
class ControlFixture : public testing::Test {
protected:
    // SetSocket has to come before Start, both for the first session and when the same stream is
    // started again. A failed ASSERT here leaves only this helper, not the test that called it.
    void StartStream() {
        m_pair = Connected();
        ASSERT_TRUE(m_pair.pc.IsValid());
        m_stream.SetSocket(m_pair.pc);
        m_stream.Start();
    }
    // The stop request goes first, so that threads woken by the shutdown find it already set. The
    // shutdown makes a blocked send or receive return; without it, Stop could wait on a thread
    // held up by a phone that is silent or not reading.
    void StopStream() {
        m_stream.RequestStop();
        m_pair.pc.Shutdown(SD_BOTH);
        m_stream.Stop();
    }
    // The sockets are closed only after Stop, so the stream is not left working on a handle that
    // has already been released.
    void TearDown() override {
        StopStream();
        m_pair.pc.Close();
        m_pair.phone.Close();
    }
    void PhoneSends(const Bytes& b) {
        ASSERT_EQ(m_pair.phone.SendAll(b.data(), static_cast<unsigned>(b.size())), static_cast<int>(b.size()));
    }

    // Members are destroyed in reverse order, so the clipboard double declared first outlives the
    // stream that writes to it.
    ClipboardDouble m_clipboard;
    AndroidPlayControlStream m_stream;
    SocketPair m_pair;
};

}  // namespace

TEST_F(ControlFixture, MessagesArriveInOrderByteExact) {
    StartStream();
    // Each message leaves at once, not held back for an acknowledgement.
    int noDelay = 0;
    socklen_t len = sizeof noDelay;
    ASSERT_EQ(getsockopt(SocketFd(m_pair.pc.GetHandle()), IPPROTO_TCP, TCP_NODELAY, &noDelay, &len), 0);
    EXPECT_NE(noDelay, 0);
    ASSERT_TRUE(m_stream.PushMsg(Key(67)));
    auto* power = new InjectSetScreenPower;
    power->mode = 0;
    ASSERT_TRUE(m_stream.PushMsg(power));
    auto* clip = new InjectSetClipBoard;
    clip->sequence = 5;
    clip->text = "abc";
    ASSERT_TRUE(m_stream.PushMsg(clip));
    // The three sizes are the key code (type, action and three 4-byte fields, 14), the screen
    // power message (type and mode, 2) and the clipboard message (type, 8-byte sequence, paste
    // flag, 4-byte length and 3 text bytes, 17). Numbers are big-endian, so sequence 5 ends in 05.
    const Bytes got = ReadPhone(m_pair.phone, 14 + 2 + 17);
    EXPECT_EQ(phonepeer::Hex(got),
              "00 00 00 00 00 43 00 00 00 00 00 00 00 00 "
              "0A 00 "
              "09 00 00 00 00 00 00 00 05 00 00 00 00 03 61 62 63");
}

TEST_F(ControlFixture, TwoClipboardMessagesInOneWriteAreBothAppliedInOrder) {
    StartStream();
    Bytes both = phonepeer::ClipboardMsg("first");
    const Bytes second = phonepeer::ClipboardMsg("second \xE4\xBD\xA0");
    // Joined into one buffer, the second message starts in the middle of received data, so the
    // receiver must keep what follows the first message instead of dropping it.
    both.insert(both.end(), second.begin(), second.end());
    PhoneSends(both);
    ASSERT_TRUE(m_clipboard.WaitWrites(2));
    EXPECT_EQ(m_clipboard.Writes(), (std::vector<std::string>{"first", "second \xE4\xBD\xA0"}));
}

TEST_F(ControlFixture, SplitClipboardMessageIsAppliedOnceWhenComplete) {
    StartStream();
    const Bytes msg = phonepeer::ClipboardMsg("split text");
    PhoneSends(Bytes(msg.begin(), msg.begin() + 3));
    // That nothing was applied can only be checked by giving the receiver time to do it wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(m_clipboard.Writes().empty());
    PhoneSends(Bytes(msg.begin() + 3, msg.end()));
    ASSERT_TRUE(m_clipboard.WaitWrites(1));
    // WaitWrites returns at the first write; this pause lets a second, repeated write show up
    // before the list is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_clipboard.Writes(), (std::vector<std::string>{"split text"}));
}

TEST_F(ControlFixture, AcknowledgementsAndKeyboardReportsAreSkippedByLength) {
    StartStream();
    Bytes seq = phonepeer::AckClipboardMsg(42);
    const Bytes hid = phonepeer::UhidOutputMsg(1, {0x02});
    const Bytes clip = phonepeer::ClipboardMsg("after");
    // Neither message carries clipboard text, but a wrong length for either would make the
    // receiver start reading "after" at the wrong byte, and the wait below would fail.
    seq.insert(seq.end(), hid.begin(), hid.end());
    seq.insert(seq.end(), clip.begin(), clip.end());
    PhoneSends(seq);
    ASSERT_TRUE(m_clipboard.WaitWrites(1));
    EXPECT_EQ(m_clipboard.Writes(), (std::vector<std::string>{"after"}));
}

TEST_F(ControlFixture, UnknownDeviceMessageEndsOnlyTheReceiver) {
    StartStream();
    Bytes bytes = phonepeer::ClipboardMsg("before");
    const Bytes after = phonepeer::ClipboardMsg("never");
    bytes.push_back(0x07);  // no such device message
    // The well-formed message after the unknown byte must be ignored too: without knowing the
    // unknown message's length, the receiver can't tell where the next one starts.
    bytes.insert(bytes.end(), after.begin(), after.end());
    PhoneSends(bytes);
    ASSERT_TRUE(m_clipboard.WaitWrites(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(m_clipboard.Writes(), (std::vector<std::string>{"before"}));
    // The sender keeps working.
    ASSERT_TRUE(m_stream.PushMsg(Key(4)));
    EXPECT_EQ(ReadPhone(m_pair.phone, 14).size(), 14u);
}

TEST_F(ControlFixture, ClipboardEqualToThePcsIsNotSetAgain) {
    // This write is the "same" in the expected list. Setting the phone's equal text again would
    // make the list "same", "same", "other".
    m_clipboard.SetText("same");
    StartStream();
    PhoneSends(phonepeer::ClipboardMsg("same"));
    // Messages are handled in order, so once "other" has been written the equal text before it has
    // already been dealt with.
    PhoneSends(phonepeer::ClipboardMsg("other"));
    ASSERT_TRUE(m_clipboard.WaitWrites(2));
    EXPECT_EQ(m_clipboard.Writes(), (std::vector<std::string>{"same", "other"}));
}

TEST_F(ControlFixture, QueueHoldsAtMost101AndInputBeforeStartIsDropped) {
    size_t accepted = 0;
    for (int i = 0; i < 101; ++i) accepted += m_stream.PushMsg(Key(1000 + i));
    EXPECT_EQ(accepted, 101u);
    InjectBase* refused = Key(9);
    EXPECT_FALSE(m_stream.PushMsg(refused)) << "the 102nd message stays with the caller";
    delete refused;

    StartStream();  // empties the queue first
    ASSERT_TRUE(m_stream.PushMsg(Key(7)));
    const Bytes got = ReadPhone(m_pair.phone, 14);
    ASSERT_EQ(got.size(), 14u);
    // Byte 5 is the low byte of the key code, after type, action and its three higher bytes. Had
    // the old queue survived, its first key, 1000 = 0x3E8, would put E8 here.
    EXPECT_EQ(got[5], 7) << "only the message pushed after Start is sent";
    uint8_t extra;
    EXPECT_EQ(m_pair.phone.RecvTimeout(&extra, 1, 100), 0);
}

TEST_F(ControlFixture, FullQueueAcceptsAgainOnceTheSenderTookOne) {
    // A phone that does not read: the sender blocks once the socket buffers are full.
    StartStream();
    size_t accepted = 0;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::Ceiling();
    InjectSetClipBoard* big = nullptr;
    for (;;) {
        big = new InjectSetClipBoard;
        // Large texts fill the socket buffers after few messages, so the sender soon blocks and
        // the queue can fill up behind it.
        big->text.assign(200000, 'z');
        if (!m_stream.PushMsg(big)) break;
        ++accepted;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    }
    delete big;
    // The count may exceed 101, because messages the sender took before it blocked no longer
    // occupy the queue.
    EXPECT_GE(accepted, 101u);
    // The phone starts reading: the sender takes the next messages from the queue.
    bool acceptedAgain = false;
    std::vector<uint8_t> sink(1 << 20);
    const auto again = std::chrono::steady_clock::now() + testsupport::Ceiling();
    while (!acceptedAgain && std::chrono::steady_clock::now() < again) {
        // The one-byte read waits up to 20 ms for data, then the larger read takes up to 1 MiB. A
        // message here is 200,014 bytes, so several reads may pass before the sender finishes one
        // and takes the next.
        m_pair.phone.RecvTimeout(sink.data(), 1, 20);
        m_pair.phone.Recv(sink.data(), static_cast<int>(sink.size()));
        InjectBase* m = Key(1);
        acceptedAgain = m_stream.PushMsg(m);
        if (!acceptedAgain) delete m;
    }
    EXPECT_TRUE(acceptedAgain);
}

TEST_F(ControlFixture, MessageOfUnknownTypeEndsTheSender) {
    StartStream();
    auto* bogus = new InjectBase;  // type 15
    ASSERT_TRUE(m_stream.PushMsg(bogus));
    // This push still succeeds, because the result of PushMsg tells only that the message was
    // queued, not that it will be sent.
    ASSERT_TRUE(m_stream.PushMsg(Key(3)));
    uint8_t b;
    EXPECT_EQ(m_pair.phone.RecvTimeout(&b, 1, 200), 0) << "nothing after the unknown message";
}

TEST_F(ControlFixture, StopWhileBusyAndStartAgainOnANewSocket) {
    StartStream();
    // Fifty messages stay under the queue limit, so each push succeeds even if the sender has
    // taken none.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(m_stream.PushMsg(Key(static_cast<uint32_t>(i))));
    StopStream();
    m_pair.pc.Close();
    m_pair.phone.Close();

    // The same object serves the next session: SetSocket clears the stop flag.
    StartStream();
    ASSERT_TRUE(m_stream.PushMsg(Key(66)));
    const Bytes got = ReadPhone(m_pair.phone, 14);
    ASSERT_EQ(got.size(), 14u);
    // The first session used key codes 0 to 49, so 66 as the first key also shows that nothing
    // left over from it was sent.
    EXPECT_EQ(got[5], 66);
    PhoneSends(phonepeer::ClipboardMsg("again"));
    EXPECT_TRUE(m_clipboard.WaitWrites(1));
}

TEST(ControlStreamKeyboard, KeyboardModeIsTakenFromTheMainWindowAtConstruction) {
    class KeyboardOn : public IMainDlgPort {
    public:
        HWND GetHwnd() override { return nullptr; }
        bool IsSimulatedKeyboard() override { return true; }
    } port;
    // The port is set only while the first stream is built, and both streams are asked after it
    // was cleared. The answers can differ only if each stream stored the setting in its
    // constructor; with no port it counts as off.
    SetMainDlgPort(&port);
    AndroidPlayControlStream on;
    SetMainDlgPort(nullptr);
    AndroidPlayControlStream off;
    EXPECT_TRUE(on.IsKeyboardMode());
    EXPECT_FALSE(off.IsKeyboardMode());
}
