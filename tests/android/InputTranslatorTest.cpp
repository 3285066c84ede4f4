// PC mouse, wheel and keyboard input becoming control messages, checked as the
// bytes the simulated phone reads on a real control connection.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ControlPeerFixture.h"
#include "android/input/PcToAndroidMsg.h"
#include "platform/VirtualKeys.h"
#include "support/Waits.h"

using androidtest::ControlPeerFixture;
using androidtest::KeyHex;
using Strings = std::vector<std::string>;

namespace {

// Meta state bits, joined with OR when several modifiers are active. All four together give
// 0x102050, which the phone reads as 00 10 20 50.
constexpr uint32_t kShift = 0x40, kAlt = 0x10, kCtrl = 0x2000, kCaps = 0x100000;

class InputTranslator : public ControlPeerFixture {
protected:
    // The base SetUp clears the key state first, so no modifier left by an earlier test leaks into
    // the session. These tests run with the simulated-keyboard setting off.
    void SetUp() override {
        ControlPeerFixture::SetUp();
        StartSession(false);
    }
};

}  // namespace

TEST_F(InputTranslator, MouseButtonsBecomeTouchesOfOnePointer) {
    Input()->OnMouseDown(MK_LBUTTON, 100, 200, 1080, 2400);
    Input()->OnMouseMove(MK_LBUTTON, 101, 202, 1080, 2400);
    Input()->OnMouseUp(0, 102, 203, 1080, 2400);
    // Moves without a button are touches too.
    Input()->OnMouseMove(0, -3, 2400, 1080, 2400);
    // 100, 200, 1080 and 2400 appear as 64, C8, 04 38 and 09 60. Pressure is FF FF except on
    // release, where it is zero, while both button fields stay 1 even for the release and the move
    // without a button. Positions are signed and not clamped: -3 goes out as FF FF FF FD, and y
    // may equal the height.
    EXPECT_EQ(Sent(), (Strings{
                          // action, pointer id, x, y, width, height, pressure, action button, buttons
                          "02 00 80 00 00 00 00 00 00 00 00 00 00 64 00 00 00 C8 04 38 09 60 FF FF 00 00 00 01 00 00 00 01",
                          "02 02 80 00 00 00 00 00 00 00 00 00 00 65 00 00 00 CA 04 38 09 60 FF FF 00 00 00 01 00 00 00 01",
                          "02 01 80 00 00 00 00 00 00 00 00 00 00 66 00 00 00 CB 04 38 09 60 00 00 00 00 00 01 00 00 00 01",
                          "02 02 80 00 00 00 00 00 00 00 FF FF FF FD 00 00 09 60 04 38 09 60 FF FF 00 00 00 01 00 00 00 01",
                      }));
}

TEST_F(InputTranslator, PositionsGoAgainstTheFrameSizeTheyWereMappedInto) {
    // A landscape frame after rotation: the size travels with each point.
    Input()->OnMouseDown(0, 2399, 0, 2400, 1080);
    const Strings sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // In the hex text a byte takes three characters, so offset 30 is byte 10, just after type,
    // action and the 8-byte pointer id. The 35 characters cover 12 bytes: x 2399 (09 5F), y 0,
    // then width 2400 and height 1080.
    EXPECT_EQ(sent[0].substr(30, 35), "00 00 09 5F 00 00 00 00 09 60 04 38");
}

TEST_F(InputTranslator, RightClickIsBackOrScreenOnWithoutItsPosition) {
    // A single call sends both the press (action 0) and the release (action 1).
    Input()->OnBackOrScreenOn(MK_RBUTTON, 500, 600, 1080, 2400);
    EXPECT_EQ(Sent(), (Strings{"04 00", "04 01"}));
}

TEST_F(InputTranslator, WheelSendsOneStepPerCallAndTheHeldButton) {
    struct Case {
        // Only the sign of the delta counts: 1 and 360 both give 7F FF, while -120 and the lowest
        // 16-bit value both give 80 00.
        int16_t delta;
        bool leftHeld;
        Strings expected;
    } cases[] = {
        // x 10, y 20 in 1080x2400; horizontal 0; vertical; buttons
        {-120, false, {"03 00 00 00 0A 00 00 00 14 04 38 09 60 00 00 80 00 00 00 00 00"}},
        {360, false, {"03 00 00 00 0A 00 00 00 14 04 38 09 60 00 00 7F FF 00 00 00 00"}},
        {1, false, {"03 00 00 00 0A 00 00 00 14 04 38 09 60 00 00 7F FF 00 00 00 00"}},
        {-32768, false, {"03 00 00 00 0A 00 00 00 14 04 38 09 60 00 00 80 00 00 00 00 00"}},
        {120, true, {"03 00 00 00 0A 00 00 00 14 04 38 09 60 00 00 7F FF 00 00 00 01"}},
        // No vertical movement (a horizontal wheel): nothing, not a step down.
        {0, false, {}},
        {0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        // The button field of a scroll reflects a press seen earlier, so the left button has to go
        // down before the wheel turns.
        if (c.leftHeld) Input()->OnMouseDown(MK_LBUTTON, 10, 20, 1080, 2400);
        Input()->OnMouseWheel(c.leftHeld ? MK_LBUTTON : 0, c.delta, 10, 20, 1080, 2400);
        // The release keeps the held button from carrying over into the next case.
        if (c.leftHeld) Input()->OnMouseUp(0, 10, 20, 1080, 2400);
        Strings sent = Sent();
        if (c.leftHeld) {
            ASSERT_GE(sent.size(), 2u);
            // The check above keeps both iterators valid. When the wheel sent nothing, exactly the
            // touch down and up remain and this range is empty, as the case with delta 0 and the
            // button held expects.
            sent = Strings(sent.begin() + 1, sent.end() - 1);  // without the touch down and up
        }
        EXPECT_EQ(sent, c.expected);
    }
}

TEST_F(InputTranslator, KeysBecomeKeyCodesWithTheMetaState) {
    struct Case {
        const char* name;
        // Sets the modifiers and locks for one case; it must run after the reset in the loop,
        // which would otherwise undo it.
        std::function<void()> state;
        uint32_t vk;
        // A count as the key event reports it, where 1 is a first press. The message carries the
        // repeats after the first, so 3 is sent as 2, and 0 stays 0 instead of wrapping around.
        uint32_t repeat;
        bool down;
        Strings expected;
    } cases[] = {
        {"backspace", [] {}, VK_BACK, 1, true, {KeyHex(0, 67, 0, 0)}},
        {"release", [] {}, VK_BACK, 1, false, {KeyHex(1, 67, 0, 0)}},
        {"repeat count 3", [] {}, 'Q', 3, true, {KeyHex(0, 45, 2, 0)}},
        {"repeat count 0 as a first press", [] {}, 'Q', 0, true, {KeyHex(0, 45, 0, 0)}},
        {"digits", [] {}, '0', 1, true, {KeyHex(0, 7, 0, 0)}},
        {"digit 9", [] {}, '9', 1, true, {KeyHex(0, 16, 0, 0)}},
        {"letter Z", [] {}, 'Z', 1, true, {KeyHex(0, 54, 0, 0)}},
        {"shift+A", [] { Hold(VK_SHIFT); }, 'A', 1, true, {KeyHex(0, 29, 0, kShift)}},
        {"right shift counts as shift", [] { Hold(VK_RSHIFT); }, 'A', 1, true, {KeyHex(0, 29, 0, kShift)}},
        {"caps lock on", [] { Toggle(VK_CAPITAL, true); }, 'A', 1, true, {KeyHex(0, 29, 0, kCaps)}},
        {"alt+tab", [] { Hold(VK_MENU); }, VK_TAB, 1, true, {KeyHex(0, 61, 0, kAlt)}},
        {"every modifier", [] { Hold(VK_LSHIFT); Hold(VK_LMENU); Hold(VK_RCONTROL); Toggle(VK_CAPITAL, true); },
         VK_RETURN, 1, true, {KeyHex(0, 66, 0, kShift | kAlt | kCtrl | kCaps)}},
        {"shift alone", [] { Hold(VK_SHIFT); }, VK_SHIFT, 1, true, {KeyHex(0, 59, 0, kShift)}},
        {"ctrl alone", [] { Hold(VK_CONTROL); }, VK_CONTROL, 1, true, {}},
        {"alt alone", [] { Hold(VK_MENU); }, VK_MENU, 1, true, {}},
        {"windows key", [] { Hold(VK_LWIN); }, VK_LWIN, 1, true, {}},
        {"F1 has no code", [] {}, VK_F1, 1, true, {}},
        {"num lock on: keypad 0", [] { Toggle(VK_NUMLOCK, true); }, VK_NUMPAD0, 1, true, {KeyHex(0, 7, 0, 0)}},
        {"num lock on: keypad 9", [] { Toggle(VK_NUMLOCK, true); }, VK_NUMPAD0 + 9, 1, true, {KeyHex(0, 16, 0, 0)}},
        {"num lock on: keypad 5", [] { Toggle(VK_NUMLOCK, true); }, VK_NUMPAD0 + 5, 1, true, {KeyHex(0, 12, 0, 0)}},
        {"num lock on: decimal", [] { Toggle(VK_NUMLOCK, true); }, VK_DECIMAL, 1, true, {KeyHex(0, 56, 0, 0)}},
        {"num lock off: keypad 0 is insert", [] {}, VK_NUMPAD0, 1, true, {KeyHex(0, 124, 0, 0)}},
        {"num lock off: keypad 5 is nothing", [] {}, VK_NUMPAD0 + 5, 1, true, {}},
        {"num lock off: keypad 7 is home", [] {}, VK_NUMPAD0 + 7, 1, true, {KeyHex(0, 122, 0, 0)}},
        {"num lock off: decimal is delete", [] {}, VK_DECIMAL, 1, true, {KeyHex(0, 112, 0, 0)}},
        {"keypad separator is enter", [] {}, VK_SEPARATOR, 1, true, {KeyHex(0, 66, 0, 0)}},
        {"keypad divide", [] {}, VK_DIVIDE, 1, true, {KeyHex(0, 76, 0, 0)}},
        {"apostrophe", [] {}, VK_OEM_7, 1, true, {KeyHex(0, 75, 0, 0)}},
        {"grave", [] {}, VK_OEM_3, 1, true, {KeyHex(0, 68, 0, 0)}},
        // Only a fresh press of Ctrl+C is copy: a repeating one is an ordinary key.
        {"ctrl+C repeating", [] { Hold(VK_CONTROL); }, 'C', 2, true, {KeyHex(0, 31, 1, kCtrl)}},
        {"ctrl+V repeating", [] { Hold(VK_CONTROL); }, 'V', 2, true, {KeyHex(0, 50, 1, kCtrl)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Toggled locks have to be cleared as well as held keys, or the caps lock case would add
        // its bit to the cases after it.
        platform::KeyStateReset();
        c.state();
        if (c.down)
            Input()->OnKeyDown(c.vk, c.repeat, 0);
        else
            Input()->OnKeyUp(c.vk, c.repeat, 0);
        // Each call also takes what the case produced, so the next case starts with nothing
        // pending. An empty list means the key sent no message at all.
        EXPECT_EQ(Sent(), c.expected);
    }
}

TEST_F(InputTranslator, EveryKeyOfTheKeyCodeTableMapsAsDocumented) {
    // The whole table, including keys the socket cases above leave out.
    const std::vector<std::pair<uint32_t, uint32_t>> table = {
        {0x08, 67},  {0x09, 61},  {0x0D, 66},  {0x10, 59},  {0x14, 115}, {0x1B, 111}, {0x20, 62},
        {0x21, 92},  {0x22, 93},  {0x23, 123}, {0x24, 122}, {0x25, 21},  {0x26, 19},  {0x27, 22},
        {0x28, 20},  {0x2E, 112}, {0x6A, 155}, {0x6B, 157}, {0x6C, 66},  {0x6D, 156}, {0x6F, 76},
        {0xBA, 74},  {0xBB, 70},  {0xBC, 55},  {0xBD, 69},  {0xBE, 56},  {0xBF, 76},  {0xC0, 68},
        {0xDB, 71},  {0xDC, 73},  {0xDD, 72},  {0xDE, 75}};
    std::map<uint32_t, uint32_t> expected(table.begin(), table.end());
    // Digits and letters are consecutive on both sides: '9' gives 7 + 9 = 16 and 'Z' gives 29 + 25
    // = 54.
    for (uint32_t d = 0; d <= 9; ++d) expected['0' + d] = 7 + d;
    for (uint32_t l = 0; l < 26; ++l) expected['A' + l] = 29 + l;
    // Indexed by keypad digit. The 0 at index 5 stands for no mapping, since keypad 5 has no
    // navigation key.
    const uint32_t numLockOff[] = {124, 123, 20, 93, 21, 0, 22, 122, 19, 92};
    for (bool numLock : {false, true}) {
        platform::KeyStateReset();
        Toggle(VK_NUMLOCK, numLock);
        // Assigning by index replaces the entries of the previous pass, so one map serves both num
        // lock states.
        for (uint32_t k = 0; k <= 9; ++k) expected[VK_NUMPAD0 + k] = numLock ? 7 + k : numLockOff[k];
        expected[VK_DECIMAL] = numLock ? 56 : 112;
        // Virtual keys fit in one byte, so the upper half of this range checks that larger values
        // find no mapping.
        for (uint32_t vk = 0; vk < 512; ++vk) {
            uint32_t code = 0;
            // The lookup takes no num lock argument: it reads the shared key state set by the
            // Toggle above. No message passes through the stream in this test.
            const bool mapped = Android::PcToAndroidMsg::VkToKeycode(vk, &code);
            const auto it = expected.find(vk);
            // Zero stands for "not mapped" on both sides, so keys with and without a code go
            // through the same comparison.
            const uint32_t want = it == expected.end() ? 0 : it->second;
            EXPECT_EQ(mapped ? code : 0, want) << "virtual key " << vk << " num lock " << numLock;
        }
    }
}

TEST_F(InputTranslator, CtrlCAndCtrlXAreCopyAndCutWithoutMetaState) {
    Hold(VK_CONTROL);
    Input()->OnKeyDown('C', 1, 0);
    Input()->OnKeyUp('C', 1, 0);
    Input()->OnKeyDown('X', 1, 0);
    Input()->OnKeyUp('X', 1, 0);
    // Ctrl is held throughout, yet the meta state is zero. Press and release are both replaced, so
    // the phone gets matching pairs for 278 and 277 instead of a press of one key and a release of
    // another.
    EXPECT_EQ(Sent(), (Strings{KeyHex(0, 278, 0, 0), KeyHex(1, 278, 0, 0), KeyHex(0, 277, 0, 0), KeyHex(1, 277, 0, 0)}));
}

TEST_F(InputTranslator, CtrlVSendsThePcClipboardToPaste) {
    Hold(VK_CONTROL);
    m_clipboard.SetText("abc");
    Input()->OnKeyDown('V', 1, 0);
    // Its release is an ordinary key.
    Input()->OnKeyUp('V', 1, 0);
    // The clipboard message has sequence 0, the paste flag set to 1, a 4-byte length and the text.
    // The release of V is key 50 (29 + 21) and carries the Ctrl bit.
    EXPECT_EQ(Sent(), (Strings{"09 00 00 00 00 00 00 00 00 01 00 00 00 03 61 62 63", KeyHex(1, 50, 0, kCtrl)}));

    m_clipboard.SetText("\xE4\xBD\xA0\xE5\xA5\xBD");  // 你好
    Input()->OnKeyDown('V', 1, 0);
    // The length counts UTF-8 bytes, not characters: two characters of three bytes each give 6.
    EXPECT_EQ(Sent(), (Strings{"09 00 00 00 00 00 00 00 00 01 00 00 00 06 E4 BD A0 E5 A5 BD"}));
}

TEST_F(InputTranslator, CtrlVWithAnEmptyClipboardSendsNothing) {
    Hold(VK_CONTROL);
    Input()->OnKeyDown('V', 1, 0);  // nothing on the clipboard yet
    m_clipboard.SetText("");
    Input()->OnKeyDown('V', 1, 0);
    // Neither a clipboard that was never set nor an empty text falls back to sending V as an
    // ordinary key.
    EXPECT_EQ(Sent(), Strings{});
}

TEST_F(InputTranslator, CharactersSendNothing) {
    // The key press already goes out as a key code, so sending the character as well would enter
    // it twice.
    Input()->OnChar('a', 1, 0);
    EXPECT_EQ(Sent(), Strings{});
}

TEST(InputTranslatorQueue, InputIntoAFullQueueIsDroppedAndTheButtonStillFollowsTheMouse) {
    // This test doesn't use the fixture, which would start the stream at once, so it has to clear
    // the shared key state itself.
    platform::KeyStateReset();
    Android::AndroidPlayControlStream stream;
    // Not started: nothing drains the queue.
    for (size_t i = 0; i < Android::AndroidPlayControlStream::kMaxQueued; ++i)
        ASSERT_TRUE(stream.PushMsg(new Android::InjectSetScreenPower));
    IControlMsg* input = stream.GetControlMsg();
    // Every one of these is refused and deleted (a leak shows in the sanitizer build).
    input->OnMouseDown(MK_LBUTTON, 1, 1, 10, 10);
    input->OnBackOrScreenOn(MK_RBUTTON, 1, 1, 10, 10);
    input->OnKeyDown('A', 1, 0);
    input->OnMouseWheel(MK_LBUTTON, 120, 1, 1, 10, 10);
    // The refused press still counts as a held button for the next scroll.
    auto pair = androidtest::Connected();
    stream.SetSocket(pair.pc);
    stream.Start();  // empties the queue
    input->OnMouseWheel(MK_LBUTTON, 120, 1, 1, 10, 10);
    // A scroll message is 21 bytes: type, x, y, width, height, two 2-byte scroll amounts and the
    // 4-byte buttons.
    phonepeer::Bytes got(21);
    ASSERT_EQ(pair.phone.RecvTimeout(got.data(), 21, testsupport::CeilingMs()), 21);
    // Byte 20 is the low byte of the buttons. Had the queued 2-byte screen power messages been
    // sent instead, every even position, this one included, would hold their type 0A.
    EXPECT_EQ(got[20], 1) << phonepeer::Hex(got);
    stream.RequestStop();
    pair.pc.Shutdown(SD_BOTH);
    stream.Stop();
    pair.pc.Close();
    pair.phone.Close();
}
