// Qt keys to Windows virtual keys, and the key-state port fed from Qt key events.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "platform/KeyState.h"
#include "platform/VirtualKeys.h"
#include "platform/qt/QtAppHost.h"
#include "platform/qt/QtKeyMap.h"

namespace {

constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

bool Down(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }
bool Toggled(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 1) != 0; }

QKeyEvent Event(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 keysym = 0, bool autoRepeat = false) {
    return QKeyEvent(type, key, mods, 0, keysym, 0, QString(), autoRepeat);
}

}  // namespace

TEST(QtKeyMap, KeysBecomeTheVirtualKeysWindowsReports) {
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        UINT vk;
    } rows[] = {
        {Qt::Key_A, kNone, 'A'},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
        {Qt::Key_0, kNone, '0'},
        {Qt::Key_9, kNone, '9'},
        {Qt::Key_0, kKeypad, VK_NUMPAD0},
        {Qt::Key_7, kKeypad, VK_NUMPAD0 + 7},
        {Qt::Key_Asterisk, kKeypad, VK_MULTIPLY},
        {Qt::Key_Plus, kKeypad, VK_ADD},
        {Qt::Key_Minus, kKeypad, VK_SUBTRACT},
        {Qt::Key_Period, kKeypad, VK_DECIMAL},
        {Qt::Key_Slash, kKeypad, VK_DIVIDE},
        {Qt::Key_Enter, kKeypad, VK_RETURN},
        {Qt::Key_Home, kKeypad, VK_HOME},  // keypad 7 with Num Lock off
        {Qt::Key_Clear, kKeypad, VK_CLEAR},
        // The same keys on the main block.
        {Qt::Key_Asterisk, Qt::ShiftModifier, '8'},
        {Qt::Key_Plus, Qt::ShiftModifier, VK_OEM_PLUS},
        {Qt::Key_Minus, kNone, VK_OEM_MINUS},
        {Qt::Key_Period, kNone, VK_OEM_PERIOD},
        {Qt::Key_Slash, kNone, VK_OEM_2},
        // Shifted symbols name the key under them.
        {Qt::Key_Exclam, Qt::ShiftModifier, '1'},
        {Qt::Key_ParenRight, Qt::ShiftModifier, '0'},
        {Qt::Key_Underscore, Qt::ShiftModifier, VK_OEM_MINUS},
        {Qt::Key_Colon, Qt::ShiftModifier, VK_OEM_1},
        {Qt::Key_QuoteDbl, Qt::ShiftModifier, VK_OEM_7},
        {Qt::Key_AsciiTilde, Qt::ShiftModifier, VK_OEM_3},
        {Qt::Key_BraceLeft, Qt::ShiftModifier, VK_OEM_4},
        {Qt::Key_Bar, Qt::ShiftModifier, VK_OEM_5},
        {Qt::Key_Question, Qt::ShiftModifier, VK_OEM_2},
        {Qt::Key_Backtab, Qt::ShiftModifier, VK_TAB},
        {Qt::Key_Return, kNone, VK_RETURN},
        {Qt::Key_Backspace, kNone, VK_BACK},
        {Qt::Key_Escape, kNone, VK_ESCAPE},
        {Qt::Key_Shift, Qt::ShiftModifier, VK_SHIFT},
        {Qt::Key_Control, kNone, VK_CONTROL},
        {Qt::Key_Alt, kNone, VK_MENU},
        {Qt::Key_Super_L, kNone, VK_LWIN},
        {Qt::Key_Super_R, kNone, VK_RWIN},
        {Qt::Key_CapsLock, kNone, VK_CAPITAL},
        {Qt::Key_NumLock, kNone, VK_NUMLOCK},
        {Qt::Key_F1, kNone, VK_F1},
        {Qt::Key_F12, kNone, VK_F12},
        {Qt::Key_F24, kNone, VK_F24},
        {Qt::Key_PageUp, kNone, VK_PRIOR},
        {Qt::Key_PageDown, kNone, VK_NEXT},
        {Qt::Key_Print, kNone, VK_SNAPSHOT},
        {Qt::Key_Pause, kNone, VK_PAUSE},
        {Qt::Key_VolumeUp, kNone, VK_VOLUME_UP},
        // Keys Windows has no code for.
        {Qt::Key_unknown, kNone, 0},
        {Qt::Key_Eacute, kNone, 0},
        {0, kNone, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(QtKeyToVirtualKey(r.key, r.mods), r.vk) << "Qt key 0x" << std::hex << r.key;
}

class QtKeyState : public testing::Test {
protected:
    void SetUp() override {
        // Key events need the application: it owns the keyboard device they name.
        EnsureQApplication();
        platform::KeyStateReset();
    }
    void TearDown() override { platform::KeyStateReset(); }
};

TEST_F(QtKeyState, KeyEventsSetDownAndToggleStates) {
    EXPECT_EQ(FeedKeyState(Event(QEvent::KeyPress, Qt::Key_CapsLock, kNone)), VK_CAPITAL);
    EXPECT_TRUE(Down(VK_CAPITAL));
    EXPECT_TRUE(Toggled(VK_CAPITAL));
    FeedKeyState(Event(QEvent::KeyRelease, Qt::Key_CapsLock, kNone));
    EXPECT_FALSE(Down(VK_CAPITAL));
    EXPECT_TRUE(Toggled(VK_CAPITAL));

    // Auto-repeated presses and the releases X11 pairs with them change nothing.
    FeedKeyState(Event(QEvent::KeyPress, Qt::Key_NumLock, kNone));
    FeedKeyState(Event(QEvent::KeyRelease, Qt::Key_NumLock, kNone, 0, true));
    FeedKeyState(Event(QEvent::KeyPress, Qt::Key_NumLock, kNone, 0, true));
    EXPECT_TRUE(Down(VK_NUMLOCK));
    EXPECT_TRUE(Toggled(VK_NUMLOCK));
    FeedKeyState(Event(QEvent::KeyRelease, Qt::Key_NumLock, kNone));
    EXPECT_FALSE(Down(VK_NUMLOCK));
    EXPECT_TRUE(Toggled(VK_NUMLOCK));
}

TEST_F(QtKeyState, LeftAndRightModifiersFromTheDesktopsKeySymbols) {
    constexpr quint32 kShiftR = 0xFFE2, kControlL = 0xFFE3;
    EXPECT_EQ(FeedKeyState(Event(QEvent::KeyPress, Qt::Key_Shift, kNone, kShiftR)), VK_SHIFT);
    EXPECT_TRUE(Down(VK_RSHIFT));
    EXPECT_FALSE(Down(VK_LSHIFT));
    EXPECT_TRUE(Down(VK_SHIFT));
    FeedKeyState(Event(QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier, kControlL));
    EXPECT_TRUE(Down(VK_LCONTROL));
    EXPECT_TRUE(Down(VK_CONTROL));
    FeedKeyState(Event(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier, kShiftR));
    EXPECT_FALSE(Down(VK_SHIFT));
    EXPECT_TRUE(Down(VK_CONTROL));
    // Without key symbols (other platforms) the generic key carries the state.
    FeedKeyState(Event(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier));
    EXPECT_TRUE(Down(VK_MENU));
}

TEST_F(QtKeyState, ModifiersOfOtherKeysHealMissedPressesAndReleases) {
    // Shift went down while another window had the focus: the next key says so.
    FeedKeyState(Event(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier));
    EXPECT_TRUE(Down(VK_SHIFT));
    EXPECT_TRUE(Down(VK_MENU));
    EXPECT_FALSE(Down(VK_CONTROL));
    EXPECT_TRUE(Down('A'));
    // Its release went elsewhere too: the next event without the modifier clears it.
    platform::KeyStateSetDown(VK_LCONTROL, true);
    FeedKeyState(Event(QEvent::KeyRelease, Qt::Key_A, kNone));
    EXPECT_FALSE(Down(VK_SHIFT));
    EXPECT_FALSE(Down(VK_MENU));
    EXPECT_FALSE(Down(VK_CONTROL));
    EXPECT_FALSE(Down('A'));
    // A key without a code leaves the key table alone but still syncs modifiers.
    EXPECT_EQ(FeedKeyState(Event(QEvent::KeyPress, Qt::Key_unknown, Qt::ControlModifier)), 0u);
    EXPECT_TRUE(Down(VK_CONTROL));
}
