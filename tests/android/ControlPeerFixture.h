#pragma once
// A running control stream whose control connection is read by the simulated
// phone over loopback, for tests of the input that becomes control messages.
// Sent() returns, as hex, every message the phone received since the last
// call: it queues a marker message and waits for it, so "nothing was sent"
// is checked without sleeping.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AndroidTestSupport.h"
#include "DevicePeer.h"
#include "PhoneWire.h"
#include "android/control/AndroidPlayControlStream.h"
#include "foundation/hooks/MainDlgPort.h"
#include "platform/KeyState.h"

namespace androidtest {

// Holds the simulated-keyboard setting the main window reports while a stream is built.
class KeyboardSettingPort : public IMainDlgPort {
public:
    explicit KeyboardSettingPort(bool on) : m_on(on) { SetMainDlgPort(this); }
    ~KeyboardSettingPort() override { SetMainDlgPort(nullptr); }
    HWND GetHwnd() override { return nullptr; }
    bool IsSimulatedKeyboard() override { return m_on; }

private:
    bool m_on;
};

// The marker: screen power mode 2, which no input produces.
inline const char* kMarkerHex = "0A 02";

class ControlPeerFixture : public testing::Test {
protected:
    void SetUp() override { platform::KeyStateReset(); }

    // Builds the stream with the given setting, connects the phone and starts both.
    void StartSession(bool keyboardMode) {
        {
            KeyboardSettingPort setting(keyboardMode);
            m_stream = std::make_unique<Android::AndroidPlayControlStream>();
        }
        m_pair = Connected();
        ASSERT_TRUE(m_pair.pc.IsValid());
        m_peer.Adopt(-1, -1, m_pair.phone.GetHandle());  // the peer closes the phone's end
        m_peer.Start();
        m_stream->SetSocket(m_pair.pc);
        m_stream->Start();
    }

    void TearDown() override {
        if (m_stream) {
            m_stream->RequestStop();
            m_pair.pc.Shutdown(SD_BOTH);
            m_stream->Stop();
            m_pair.pc.Close();
        }
        m_peer.Stop();
        platform::KeyStateReset();
    }

    IControlMsg* Input() { return m_stream->GetControlMsg(); }

    std::vector<std::string> Sent() {
        auto* marker = new Android::InjectSetScreenPower;
        marker->mode = 2;
        EXPECT_TRUE(m_stream->PushMsg(marker));
        std::vector<std::string> out;
        for (;;) {
            if (!m_peer.WaitControlMessages(m_seen + 1)) {
                ADD_FAILURE() << "the marker did not arrive";
                return out;
            }
            const auto all = m_peer.ControlMessages();
            for (; m_seen < all.size(); ++m_seen) {
                const std::string hex = phonepeer::Hex(all[m_seen].bytes);
                if (hex == kMarkerHex) {
                    ++m_seen;
                    return out;
                }
                out.push_back(hex);
            }
        }
    }

    // Key state as the input surface would have fed it.
    static void Hold(UINT vk) { platform::KeyStateSetDown(vk, true); }
    static void Release(UINT vk) { platform::KeyStateSetDown(vk, false); }
    static void Toggle(UINT vk, bool on) { platform::KeyStateSetToggled(vk, on); }

    ClipboardDouble m_clipboard;
    std::unique_ptr<Android::AndroidPlayControlStream> m_stream;
    SocketPair m_pair;
    phonepeer::DevicePeer m_peer{phonepeer::PeerOptions{}};
    size_t m_seen = 0;
};

// A key code message as the phone reads it.
inline std::string KeyHex(uint8_t action, uint32_t keycode, uint32_t repeat, uint32_t meta) {
    phonepeer::Bytes b{0x00, action};
    phonepeer::PutU32(b, keycode);
    phonepeer::PutU32(b, repeat);
    phonepeer::PutU32(b, meta);
    return phonepeer::Hex(b);
}

}  // namespace androidtest
