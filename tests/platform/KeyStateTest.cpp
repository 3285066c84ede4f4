// The key-state port behind GetKeyState: down and toggle bits as Windows
// reports them, and the generic modifier keys over their left and right keys.
#include <gtest/gtest.h>

#include "platform/KeyState.h"

namespace {

// GetKeyState returns a signed 16-bit value, so the down bit is also the sign bit; the mask still
// finds it after the value widens to int.
bool Down(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }
bool Toggled(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 1) != 0; }

class KeyState : public testing::Test {
protected:
    // Key states sit behind free functions, not in an object a test could own, so a key left down
    // would leak into the next test without these resets.
    void SetUp() override { platform::KeyStateReset(); }
    void TearDown() override { platform::KeyStateReset(); }
};

}  // namespace

TEST_F(KeyState, PressesToggleAndRepeatsDoNot) {
    EXPECT_EQ(GetKeyState(static_cast<int>(VK_CAPITAL)), 0);
    platform::KeyStateSetDown(VK_CAPITAL, true);
    EXPECT_LT(GetKeyState(static_cast<int>(VK_CAPITAL)), 0) << "down is the sign bit";
    EXPECT_TRUE(Toggled(VK_CAPITAL));
    // The toggle bit flips on a change from up to down, so this call leaves it at 1; the press
    // after the release flips it back to 0.
    platform::KeyStateSetDown(VK_CAPITAL, true);  // auto-repeat
    platform::KeyStateSetDown(VK_CAPITAL, false);
    EXPECT_FALSE(Down(VK_CAPITAL));
    EXPECT_TRUE(Toggled(VK_CAPITAL)) << "a repeat is no second press";
    platform::KeyStateSetDown(VK_CAPITAL, true);
    platform::KeyStateSetDown(VK_CAPITAL, false);
    EXPECT_FALSE(Toggled(VK_CAPITAL));
    EXPECT_EQ(GetKeyState(static_cast<int>(VK_CAPITAL)), 0);

    platform::KeyStateSetToggled(VK_NUMLOCK, true);
    EXPECT_EQ(GetKeyState(static_cast<int>(VK_NUMLOCK)), 1);
    platform::KeyStateSetToggled(VK_NUMLOCK, false);
    EXPECT_EQ(GetKeyState(static_cast<int>(VK_NUMLOCK)), 0);
}

TEST_F(KeyState, GenericModifiersAreDownWhileEitherSideIs) {
    const struct {
        UINT generic, left, right;
    } mods[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}, {VK_MENU, VK_LMENU, VK_RMENU}};
    for (const auto& m : mods) {
        SCOPED_TRACE(m.generic);
        platform::KeyStateSetDown(m.left, true);
        // With both sides down, releasing the left alone must not release the generic key, which
        // rules out simply copying the last event.
        platform::KeyStateSetDown(m.right, true);
        EXPECT_TRUE(Down(m.generic));
        platform::KeyStateSetDown(m.left, false);
        EXPECT_TRUE(Down(m.generic)) << "the right key is still held";
        EXPECT_FALSE(Down(m.left));
        platform::KeyStateSetDown(m.right, false);
        EXPECT_FALSE(Down(m.generic));
    }
    // Other keys do not combine.
    platform::KeyStateSetDown(VK_LWIN, true);
    EXPECT_FALSE(Down(VK_RWIN));
}

TEST_F(KeyState, KeysOutsideTheTableAreNeverDown) {
    // 256 is the first code past the 0 to 255 range. Such writes must be ignored, and -1 is read
    // below because GetKeyState takes a signed int.
    platform::KeyStateSetDown(256, true);
    platform::KeyStateSetToggled(1000, true);
    for (int vk : {-1, 256, 1000}) EXPECT_EQ(GetKeyState(vk), 0) << vk;
    platform::KeyStateSetDown('A', true);
    platform::KeyStateReset();
    EXPECT_EQ(GetKeyState('A'), 0);
}
