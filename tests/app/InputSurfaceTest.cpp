// The input surface: point mapping at every rotation (the examples of its
// design verbatim), rotation normalising, and the messages it turns into
// phone input, with a recording IControlMsg.
#include <gtest/gtest.h>

#include "app/frame/SCtrlControlWnd.h"
#include "support/RecordingControlMsg.h"
#include "uikit/ToolkitTestSupport.h"

namespace {

using testsupport::RecordingControlMsg;
using Call = RecordingControlMsg::Call;

// Packs two coordinates as a mouse message does, 16 bits each.
LPARAM Pt(int x, int y) { return MAKELPARAM(static_cast<unsigned>(x), static_cast<unsigned>(y)); }

TEST(InputSurfaceMapping, DesignExamplesAtEveryRotation) {
    struct Case {
        // x, y is a point on a control of wc x hc, wd x hd the device size and r the rotation. At
        // rotation 0, x 270 gives 270 * 1080 / 540 = 540. At rotation 1 the axes swap: the device
        // x follows the control's y, and the device y runs down from 2400 as the control's x
        // grows.
        int x, y, wc, hc, wd, hd, r, wantX, wantY;
    } cases[] = {
        // Rotation 0, control 540 x 1200, device 1080 x 2400.
        {270, 600, 540, 1200, 1080, 2400, 0, 540, 1200},
        {0, 0, 540, 1200, 1080, 2400, 0, 0, 0},
        // Rotation 1, control 1200 x 540 showing a 1080 x 2400 device.
        {0, 0, 1200, 540, 1080, 2400, 1, 0, 2400},
        {1200, 540, 1200, 540, 1080, 2400, 1, 1080, 0},
        // Rotation 2: the top-left corner is the device's bottom-right corner.
        {0, 0, 540, 1200, 1080, 2400, 2, 1080, 2400},
        {540, 1200, 540, 1200, 1080, 2400, 2, 0, 0},
        // Rotation 3, control 1200 x 540, device 1080 x 2400.
        {0, 0, 1200, 540, 1080, 2400, 3, 1080, 0},
        {1200, 540, 1200, 540, 1080, 2400, 3, 0, 2400},
        // Divisions truncate, each multiplication first.
        {1, 1, 3, 3, 10, 10, 0, 3, 3},
        // Before a picture was reported the device is 0 x 0: every point is (0, 0).
        {100, 50, 540, 1200, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at -1, so a result of 0 proves that the value was written.
        int x = -1, y = -1;
        ASSERT_TRUE(SCtrlControlWnd::MapPoint(c.x, c.y, c.wc, c.hc, c.wd, c.hd, c.r, &x, &y));
        EXPECT_EQ(x, c.wantX) << "r=" << c.r << " (" << c.x << "," << c.y << ")";
        EXPECT_EQ(y, c.wantY) << "r=" << c.r << " (" << c.x << "," << c.y << ")";
    }
}

// Either side being zero is enough to refuse, since the mapping divides by both. The outputs then
// keep their old values, here 7.
TEST(InputSurfaceMapping, ZeroSizeControlMapsNothing) {
    int x = 7, y = 7;
    EXPECT_FALSE(SCtrlControlWnd::MapPoint(5, 5, 0, 100, 1080, 2400, 0, &x, &y));
    EXPECT_FALSE(SCtrlControlWnd::MapPoint(5, 5, 100, 0, 1080, 2400, 1, &x, &y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
}

TEST(InputSurface, RotationIsBroughtToZeroToThree) {
    SCtrlControlWnd c;
    // Negative turns wrap as well: -7 leaves -3 after division by 4, and adding 4 gives 1.
    for (auto [in, want] : {std::pair{0, 0}, {1, 1}, {4, 0}, {5, 1}, {-1, 3}, {-2, 2}, {-4, 0}, {-7, 1}}) {
        c.SetRotation(in);
        EXPECT_EQ(c.GetRotation(), want) << in;
    }
}

class InputSurfaceMessages : public ::testing::Test {
protected:
    void SetUp() override {
        tk::App();
        // The control sits away from the origin on purpose: messages carry the container's
        // coordinates, so its corner at 10, 20 has to be subtracted before mapping.
        ctrl.Move(SOUI::CRect(10, 20, 10 + 540, 20 + 1200));
        ctrl.SetDeviceSize(0, 0, 540, 1200, 1080, 2400);
        ctrl.SetControlMsg(&rec);
    }
    LRESULT Send(UINT msg, WPARAM wp, LPARAM lp) { return ctrl.SSendMessage(msg, wp, lp); }
    // Declared before the control, which keeps a pointer to it, so it is destroyed after the
    // control.
    RecordingControlMsg rec;
    SCtrlControlWnd ctrl;
};

TEST_F(InputSurfaceMessages, MouseCallsCarryMappedPointsAndTheDeviceSize) {
    Send(WM_MOUSEMOVE, 0, Pt(10 + 270, 20 + 600));
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Pt(10 + 270, 20 + 600));
    // One pixel on the control is two on the device: 271 * 1080 / 540 = 542.
    Send(WM_MOUSEMOVE, MK_LBUTTON, Pt(10 + 271, 20 + 600));
    Send(WM_LBUTTONUP, 0, Pt(10 + 271, 20 + 600));
    // The right button is passed on as the back call, with its point mapped like the others.
    Send(WM_RBUTTONDOWN, MK_RBUTTON, Pt(10, 20));
    std::vector<Call> want = {
        {"move", 0, 540, 1200, 1080, 2400, 0},
        {"down", static_cast<int>(MK_LBUTTON), 540, 1200, 1080, 2400, 0},
        {"move", static_cast<int>(MK_LBUTTON), 542, 1200, 1080, 2400, 0},
        {"up", 0, 542, 1200, 1080, 2400, 0},
        {"back", static_cast<int>(MK_RBUTTON), 0, 0, 1080, 2400, 0},
    };
    EXPECT_EQ(rec.calls, want);
}

TEST_F(InputSurfaceMessages, DoubleClickSendsTwoDownsAndTwoUps) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Pt(100, 100));
    Send(WM_LBUTTONUP, 0, Pt(100, 100));
    // Windows sends this message in place of the second button-down, so it has to count as a press
    // or the phone would see an up without a down.
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, Pt(100, 100));
    Send(WM_LBUTTONUP, 0, Pt(100, 100));
    EXPECT_EQ(rec.Of("down").size(), 2u);
    EXPECT_EQ(rec.Of("up").size(), 2u);
}

TEST_F(InputSurfaceMessages, WheelNotchDownSends65416AndAnswersOne) {
    // With rotation 2 the control's top-left corner maps to 1080, 2400, which shows that wheel
    // points are mapped too.
    ctrl.SetRotation(2);
    LRESULT r = Send(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, static_cast<uint16_t>(-120)), Pt(10, 20));
    EXPECT_EQ(r, 1);
    Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), Pt(10, 20));
    // The wheel distance is passed as an unsigned 16-bit value: -120 becomes 65536 - 120 = 65416,
    // while 120 stays as it is.
    std::vector<Call> want = {{"wheel", static_cast<int>(MK_CONTROL), 65416, 1080, 2400, 1080, 2400},
                              {"wheel", 0, 120, 1080, 2400, 1080, 2400}};
    EXPECT_EQ(rec.calls, want);
}

TEST_F(InputSurfaceMessages, LeavingWithTheButtonHeldReleasesAtTheTopLeftCorner) {
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Pt(300, 300));
    Send(WM_MOUSELEAVE, 0, 0);
    Send(WM_MOUSELEAVE, 0, 0);  // released once only
    ASSERT_EQ(rec.Of("up").size(), 1u);
    // The release carries 0, 0 and not the last pressed point, because the leave message has no
    // position.
    EXPECT_EQ(rec.Of("up")[0], (Call{"up", 0, 0, 0, 1080, 2400, 0}));
    // Without the button held, leaving sends nothing; losing the focus releases too.
    rec.calls.clear();
    Send(WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(rec.calls.empty());
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Pt(300, 300));
    Send(WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(rec.Of("up").size(), 1u);
}

TEST_F(InputSurfaceMessages, KeysPassTheirCodesRepeatAndFlags) {
    // The low word of the last parameter is the repeat count and the high word the flags; the call
    // receives them separately, so 3 and 0x400F stay apart for the held Tab.
    Send(WM_KEYDOWN, 0x41, MAKELPARAM(1, 0x1E));
    Send(WM_CHAR, 'a', MAKELPARAM(1, 0x1E));
    Send(WM_KEYUP, 0x41, MAKELPARAM(1, 0xC01E));
    Send(WM_KEYDOWN, 0x09, MAKELPARAM(3, 0x400F));  // Tab, held
    std::vector<Call> want = {{"keydown", 0x41, 1, 0x1E, 0, 0, 0},
                              {"char", 'a', 1, 0x1E, 0, 0, 0},
                              {"keyup", 0x41, 1, 0xC01E, 0, 0, 0},
                              {"keydown", 0x09, 3, 0x400F, 0, 0, 0}};
    EXPECT_EQ(rec.calls, want);
    // All 16 bits are set, including those that claim Tab and the arrow keys, so dialog navigation
    // does not take them.
    EXPECT_EQ(ctrl.OnGetDlgCode(), 0xFFFFu);
}

TEST_F(InputSurfaceMessages, NoTargetOrZeroSizeConsumesWithoutCalls) {
    SCtrlControlWnd empty;  // 0 x 0 control
    empty.SetControlMsg(&rec);
    empty.SetDeviceSize(0, 0, 0, 0, 1080, 2400);
    BOOL handled = FALSE;
    // The press is consumed although no point can be mapped. It must not count as held either, or
    // the leave below would send a release.
    empty.SSendMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pt(0, 0), &handled);
    EXPECT_TRUE(handled);
    empty.SSendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), Pt(0, 0));
    empty.SSendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(rec.calls.empty());
    // Without a target, keys and mouse messages are still consumed, and the recorder that was
    // attached before hears nothing more.
    ctrl.SetControlMsg(nullptr);
    handled = FALSE;
    ctrl.SSendMessage(WM_KEYDOWN, 0x41, 1, &handled);
    EXPECT_TRUE(handled);
    ctrl.SSendMessage(WM_LBUTTONDOWN, 0, Pt(100, 100));
    EXPECT_TRUE(rec.calls.empty());
}

TEST(InputSurfaceLayout, RegisteredClassComesFromTheFrameLayout) {
    SOUI::SApplication* app = tk::App();
    // The class must be registered first, because the layout creates the control by its tag name.
    ASSERT_TRUE(app->RegisterWindowClass<SCtrlControlWnd>());
    SOUI::SWindow parent;
    SOUI::SWindow* w = parent.CreateChildren(
        L"<ctrlcontrol name=\"ctrl_control\" pos=\"0,0,-0,-0\" drawFocusRect=\"0\" visible=\"0\"/>");
    // The cast succeeds only if the tag produced this class and not a plain window.
    auto* ctrl = dynamic_cast<SCtrlControlWnd*>(w);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_FALSE(ctrl->IsVisible());
    EXPECT_TRUE(ctrl->IsFocusable());
    EXPECT_EQ(ctrl->GetName(), SOUI::SStringW(L"ctrl_control"));
}

}  // namespace
