// The mirror frame's connection texts, its countdown, its reaction to session
// errors and the table of open frames with its limit.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/frame/FrameConnectionTexts.h"
#include "app/frame/MirrorFrameTable.h"

using namespace FrameConnection;

namespace {

// The name is inserted as data. If the result were formatted once more, the %s and %n inside the
// name would ask for arguments nobody passed.
TEST(FrameConnection, TextsFillTheNameOrNumberAsAValueOnly) {
    EXPECT_EQ(RequestText(L"Pixel 9"), L"[设备：Pixel 9]\u00a0 请求");
    EXPECT_EQ(ProgressText(80), L"设备连接中...(80%)");
    EXPECT_EQ(CountdownText(9), L"取消(9s)");
    // A name full of format directives is shown as it is.
    EXPECT_EQ(RequestText(L"%s%n%d%%"), L"[设备：%s%n%d%%]\u00a0 请求");
    // The first %s or %d takes the value and a later one stays, so "%s and %s" gives "X and %s". A
    // doubled %% becomes one percent sign, while a lone % and directives such as %n and %x are
    // kept as text.
    struct Case {
        const wchar_t* text;
        const wchar_t* want;
    } cases[] = {
        {L"a %s b", L"a X b"},         {L"%d%%", L"X%"},           {L"%s and %s", L"X and %s"},
        {L"no placeholder", L"no placeholder"}, {L"100%", L"100%"}, {L"%n %x %s", L"%n %x X"},
    };
    for (const Case& c : cases) EXPECT_EQ(FillPlaceholder(c.text, L"X"), c.want) << c.text;
}

TEST(FrameConnection, LongNamesAreCutWithoutSplittingACharacter) {
    EXPECT_EQ(CapDeviceName(L"short"), L"short");
    const std::wstring exact(kMaxDeviceNameLength, L'a');
    EXPECT_EQ(CapDeviceName(exact), exact);
    EXPECT_EQ(CapDeviceName(exact + L"bcd"), exact);
    EXPECT_EQ(RequestText(std::wstring(1000, L'名')), L"[设备：" + std::wstring(kMaxDeviceNameLength, L'名') + L"]\u00a0 请求");
}

TEST(FrameConnection, CountdownClosesAfterTenTicks) {
    RequestCountdown c;
    EXPECT_FALSE(c.Tick());
    EXPECT_EQ(CountdownText(c.Left()), L"取消(9s)") << "one second after the request page shows";
    // Starts at 1 for the Tick checked above. The loop counts the ticks that return false but not
    // the one that returns true, so it stops at 9 and the closing tick is the tenth.
    int ticks = 1;
    while (!c.Tick()) ++ticks;
    EXPECT_EQ(ticks + 1, 10);
}

TEST(FrameConnection, ErrorsReachTheMainWindowAndTheFailurePageOnlyWhereTheyShould) {
    struct Case {
        const char* name;
        const wchar_t* text;
        bool closing, usb, quickTime;
        bool tell, failure;
    } cases[] = {
        {"empty text: nothing", L"", false, true, true, false, false},
        {"msg:app on the USB road", L"msg:app", false, true, false, true, true},
        {"msg:app on Wi-Fi: no failure page", L"msg:app", false, false, false, true, false},
        {"other text on USB", L"msg:video", false, true, false, true, false},
        {"any QuickTime error", L"usb gone", false, false, true, true, true},
        {"closing: QuickTime error silent", L"usb gone", true, false, true, false, false},
        {"closing: msg:app on USB still fails the page", L"msg:app", true, true, false, false, true},
    };
    for (const Case& c : cases) {
        // Closing silences the main window in each case. It also suppresses the failure page for a
        // QuickTime error, but not for msg:app on USB.
        const ErrorReaction r = ReactToError(c.text, c.closing, c.usb, c.quickTime);
        EXPECT_EQ(r.tellMainWindow, c.tell) << c.name;
        EXPECT_EQ(r.showFailurePage, c.failure) << c.name;
    }
}

// Stand-in addresses: the table never looks behind its pointers.
SDlgFrame* Frame(uintptr_t i) { return reinterpret_cast<SDlgFrame*>(0x1000 * i); }
// The extra 8 keeps a window's address apart from its frame's: Frame(3) is 0x3000, Wnd(3) is
// 0x3008. Indexes start at 1 because Frame(0) would be null.
SDlgPlayWnd* Wnd(uintptr_t i) { return reinterpret_cast<SDlgPlayWnd*>(0x1000 * i + 8); }

TEST(MirrorFrameTable, TheSixthFrameIsRefusedUntilOneCloses) {
    MirrorFrameTable t;
    // The refused null frame must not use up a slot, or the fifth Add below would fail.
    EXPECT_FALSE(t.Add(nullptr, Wnd(1)));
    for (uintptr_t i = 1; i <= 5; ++i) {
        EXPECT_FALSE(t.IsDeviceLimitReached()) << i;
        EXPECT_TRUE(t.Add(Frame(i), Wnd(i)));
    }
    EXPECT_FALSE(t.Add(Frame(1), Wnd(1))) << "a frame is in the table once";
    EXPECT_TRUE(t.IsDeviceLimitReached());
    EXPECT_FALSE(t.Add(Frame(6), Wnd(6)));
    EXPECT_EQ(t.PlayWndOf(Frame(3)), Wnd(3));
    EXPECT_EQ(t.PlayWndOf(Frame(6)), nullptr);
    EXPECT_TRUE(t.Remove(Frame(3)));
    EXPECT_FALSE(t.Remove(Frame(3)));
    EXPECT_FALSE(t.Contains(Frame(3)));
    EXPECT_FALSE(t.IsDeviceLimitReached());
    EXPECT_TRUE(t.Add(Frame(6), Wnd(6)));
    EXPECT_EQ(t.Count(), 5u);
}

// Add has to check the limit and insert in one step. Otherwise two threads could both see four
// entries and both get in.
TEST(MirrorFrameTable, AddersRacingNeverPassTheLimit) {
    MirrorFrameTable t;
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (uintptr_t i = 1; i <= 8; ++i)
        threads.emplace_back([&, i] {
            // i is captured by value because the loop goes on changing it while the threads run.
            if (t.Add(Frame(i), Wnd(i))) ++accepted;
            (void)t.IsDeviceLimitReached();
        });
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(accepted.load(), 5);
    EXPECT_EQ(t.Count(), 5u);
}

}  // namespace
