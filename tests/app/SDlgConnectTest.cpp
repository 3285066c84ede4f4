// The connection-request dialog: its countdown, its results and its width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../uikit/BasesTestSupport.h"
#include "app/dialogs/SDlgConnect.h"
#include "platform/WinMessage.h"

using namespace SOUI;

namespace {

// Drives real dialogs through their modal loop without a user. Each test hands its steps to
// tk::InsideModal first and calls DoModal afterwards, so the steps run while the dialog is open
// and its window handle exists. What they see goes into captured locals that are checked once
// DoModal has returned with the result. The fixture registers the real layout before a test makes
// its dialog.
class SDlgConnectTest : public ::testing::Test {
protected:
    SDlgConnectTest() {
        res.Write("LAYOUT", "XML_CONNECTWND",
                  tk::ReadSourceFile("app/resources/uires/layout/xml_connectwnd.xml"));
    }
    tk::BasesResources res;
};

CRect WindowRectOf(HWND hwnd) {
    RECT rc{};
    ::GetWindowRect(hwnd, &rc);
    return CRect(rc);
}

TEST_F(SDlgConnectTest, WithoutAnAnswerTenTicksCountDownAndCancel) {
    SDlgConnect dlg(L"Pixel 7");
    std::vector<std::wstring> texts;
    std::wstring request;
    tk::InsideModal([&] {
        SWindow* cancel = dlg.FindChildByName(L"btn_cancel");
        request = dlg.FindChildByName(L"edit_devicename")->GetWindowText().c_str();
        texts.push_back(cancel->GetWindowText().c_str());
        // The ticks are sent by hand, so no real seconds pass. With the text taken before the
        // first tick, ten ticks give 11 entries; a dialog that ends early gives fewer, and the
        // size check then stops the test before texts is indexed.
        for (int i = 0; i < 10 && dlg.IsModalRunning(); ++i) {
            ::SendMessageW(dlg.m_hWnd, WM_TIMER, SDlgConnect::kCountdownTimerId, 0);
            texts.push_back(cancel->GetWindowText().c_str());
        }
    });
    EXPECT_EQ(dlg.DoModal(nullptr), SDlgConnect::kCancel);
    EXPECT_EQ(request, L"【设备：Pixel 7】请求连接");
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(texts.front(), L"取消(10)");
    // Entry 1 follows the first tick and reads 取消(9); entry 10 follows the last and reads 取消(0).
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(texts[i], L"取消(" + std::to_wstring(10 - i) + L")");
    EXPECT_EQ(dlg.GetCountdown(), 0);
}

TEST_F(SDlgConnectTest, ButtonsAndTheCloseBoxGiveTheirResults) {
    const struct {
        const wchar_t* button;  // null: the window system closes it
        int result;
    } cases[] = {{L"btn_ok", 1}, {L"btn_cancel", 2}, {L"btn_close", 8}, {nullptr, 8}};
    for (const auto& c : cases) {
        SDlgConnect dlg(L"phone");
        tk::InsideModal([&] {
            // A foreign timer is not the countdown.
            ::SendMessageW(dlg.m_hWnd, WM_TIMER, 54, 0);
            if (c.button) {
                dlg.FindChildByName(c.button)->FireCommand();
            } else {
                ::SendMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
            }
        });
        EXPECT_EQ(dlg.DoModal(nullptr), c.result) << (c.button ? "button" : "WM_CLOSE");
        // The countdown still at its start value shows that timer 54 did not count as a tick.
        EXPECT_EQ(dlg.GetCountdown(), SDlgConnect::kCountdownStart);
    }
}

TEST_F(SDlgConnectTest, AShortNameGivesTheLeastWidthAndALongOneWidensAroundTheCentre) {
    SDlgConnect shortName(L"a");
    CRect small;
    tk::InsideModal([&] {
        small = WindowRectOf(shortName.m_hWnd);
        shortName.EndDialog(1);
    });
    ASSERT_EQ(shortName.DoModal(nullptr), 1);
    EXPECT_EQ(small.Width(), 250);

    SDlgConnect longName(std::wstring(60, L'长'));
    CRect wide;
    tk::InsideModal([&] {
        wide = WindowRectOf(longName.m_hWnd);
        longName.EndDialog(1);
    });
    ASSERT_EQ(longName.DoModal(nullptr), 1);
    EXPECT_GT(wide.Width(), 360);
    // left + right is twice the centre, so a difference of 2 allows the centre to move by one
    // pixel, which rounding an odd width can cause.
    EXPECT_LE(std::abs((wide.left + wide.right) - (small.left + small.right)), 2) << "same centre";
}

TEST_F(SDlgConnectTest, EnterConfirmsNCancelsEscCloses) {
    const struct {
        int key;
        const char* text;
        int result;
    } cases[] = {{Qt::Key_Return, "\r", 1}, {Qt::Key_N, "n", 2}, {Qt::Key_Escape, "\x1b", 8}};
    for (const auto& c : cases) {
        SDlgConnect dlg(L"phone");
        tk::InsideModal([&] {
            QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
            QApplication::sendEvent(dlg.GetHostWidget(), &press);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), c.result) << c.text;
    }
}

}  // namespace
