// The window-message layer over Qt: posts and sends between threads, nested
// loops, timers, message maps, destruction and the window functions.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWidget>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/LastError.h"
#include "tests/platform/QtWindowTestSupport.h"

using namespace qtwin;

namespace {

// Ids from WM_USER up are free for private use, so they cannot be confused with system messages
// such as WM_TIMER, which RecordingWindow records as well.
constexpr UINT UM_PING = WM_USER + 1;
constexpr UINT UM_PONG = WM_USER + 2;
constexpr UINT UM_OTHER = WM_USER + 3;

class WindowMessageTest : public ::testing::Test {
protected:
    // The application and the window backend must be in place before a test creates its first
    // window.
    void SetUp() override { SetupQt(); }
};

TEST_F(WindowMessageTest, PostsFromWorkersArriveInOrderAndSendsRunOnTheWindowThread) {
    RecordingWindow wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    const DWORD uiThread = GetCurrentThreadId();
    // Plain variables are enough here: the handlers run on the UI thread while it pumps, and that
    // same thread reads them afterwards.
    std::vector<LPARAM> posted;
    DWORD handledOn = 0;
    wnd.handlers[UM_PING] = [&](WPARAM, LPARAM lp, BOOL&) {
        posted.push_back(lp);
        return 0;
    };
    wnd.handlers[UM_PONG] = [&](WPARAM wp, LPARAM lp, BOOL&) {
        handledOn = GetCurrentThreadId();
        return static_cast<LRESULT>(wp * 1000 + lp);
    };

    // -1 means "no answer yet", so the handler must never return it.
    std::atomic<LRESULT> sent{-1};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) EXPECT_TRUE(PostMessageW(wnd.m_hWnd, UM_PING, 0, i));
        sent = SendMessageW(wnd.m_hWnd, UM_PONG, 7, 42);
    });
    // The worker is blocked in SendMessageW until this thread runs the handler. Joining before
    // pumping would leave the two threads waiting for each other.
    ASSERT_TRUE(PumpUntil([&] { return sent != -1; }));
    worker.join();

    // The handler packs both parameters into its answer, 7 * 1000 + 42, which shows that neither
    // got lost between the threads.
    EXPECT_EQ(sent, 7042);
    EXPECT_EQ(handledOn, uiThread);
    // A sent message may be handled ahead of posted ones, so the answer above does not prove that
    // all 50 posts have arrived; they get their own wait.
    ASSERT_TRUE(PumpUntil([&] { return posted.size() == 50; }));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(posted[i], i);
    // From the window's own thread a send is a direct call.
    EXPECT_EQ(SendMessageW(wnd.m_hWnd, UM_PONG, 1, 2), 1002);
}

TEST_F(WindowMessageTest, DestroyedWindowRefusesPostsAndSendsAndDropsQueuedOnes) {
    RecordingWindow wnd;
    // The handle is kept in a local because the checks below use it after the window is gone.
    HWND hwnd = wnd.Create(TopLevel());
    ASSERT_TRUE(hwnd);
    ASSERT_TRUE(PostMessageW(hwnd, UM_PING, 0, 0));  // queued, never delivered
    ASSERT_TRUE(wnd.DestroyWindow());
    // Destroying the window records messages of its own, so the count is taken after it. Any
    // growth while pumping would then be the queued UM_PING.
    size_t before = wnd.seen.size();
    PumpFor(50);
    EXPECT_EQ(wnd.seen.size(), before);

    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, UM_PING, 0, 0));
    // The error is read straight after the failed post, before another call can replace it.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    std::atomic<LRESULT> fromWorker{-1};
    std::thread worker([&] { fromWorker = SendMessageW(hwnd, UM_PING, 0, 0); });
    // This thread joins without pumping, so the send to a dead handle has to return by itself. The
    // 0 is a real answer, since the variable started at -1.
    worker.join();
    EXPECT_EQ(fromWorker, 0);
    EXPECT_EQ(SendMessageW(hwnd, UM_PING, 0, 0), 0);
    EXPECT_FALSE(IsWindow(nullptr));
    // The desktop's handle names no window of this layer and is refused just like null.
    EXPECT_FALSE(IsWindow(GetDesktopWindow()));
}

TEST_F(WindowMessageTest, SendsAndPostsKeepWorkingInsideANestedModalLoop) {
    RecordingWindow main;
    ASSERT_TRUE(main.Create(TopLevel(L"MainCls", L"main")));

    struct Dialog : CMessageDialog {
        int depthSeen = 0;
        BEGIN_MSG_MAP(Dialog)
            MESSAGE_HANDLER(UM_PING, OnPing)
            MESSAGE_HANDLER(UM_OTHER, OnEnd)
        END_MSG_MAP()
        LRESULT OnPing(UINT, WPARAM, LPARAM lp, BOOL&) {
            // The test body runs no CMessageLoop itself, so a depth of 1 can come only from the
            // loop inside DoModal.
            depthSeen = CMessageLoop::RunningDepth();
            return lp + 1;
        }
        LRESULT OnEnd(UINT, WPARAM wp, LPARAM, BOOL&) {
            // The code given here becomes DoModal's return value: the worker posts 5 in wp and the
            // test expects 5 as the result.
            EndDialog(static_cast<int>(wp));
            return 0;
        }
    } dlg;

    std::atomic<LRESULT> toMain{-1}, toDialog{-1};
    main.handlers[UM_PING] = [](WPARAM, LPARAM lp, BOOL&) { return lp * 2; };
    bool ownerDisabledDuringRun = false;
    std::thread worker;
    WindowCreateInfo info = TopLevel(L"DlgCls", L"dialog");
    // Start the worker once the dialog's loop runs.
    QTimer::singleShot(0, [&] {
        // The owner's state has to be sampled while the dialog is up, because DoModal enables the
        // owner again before it returns.
        ownerDisabledDuringRun = !IsWindowEnabled(main.m_hWnd);
        HWND dialog = dlg.m_hWnd;
        HWND owner = main.m_hWnd;
        // The two handles are captured by value: they are locals of the timer callback, which
        // returns while the worker still runs. The answers can go by reference because the test
        // joins the worker before they end.
        worker = std::thread([&, dialog, owner] {
            // The owner is reached although its thread sits in the dialog's loop: 21 * 2 gives 42,
            // then the dialog answers 9 + 1. The post comes last because it ends the loop that
            // serves both sends.
            toMain = SendMessageW(owner, UM_PING, 0, 21);
            toDialog = SendMessageW(dialog, UM_PING, 0, 9);
            PostMessageW(dialog, UM_OTHER, 5, 0);
        });
    });
    int result = dlg.DoModal(main.m_hWnd, info);
    worker.join();

    EXPECT_EQ(result, 5);
    EXPECT_EQ(toMain, 42);
    EXPECT_EQ(toDialog, 10);
    EXPECT_EQ(dlg.depthSeen, 1);  // served by the dialog's own loop
    EXPECT_TRUE(ownerDisabledDuringRun);
    EXPECT_TRUE(IsWindowEnabled(main.m_hWnd));
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(WindowMessageTest, ThreadsSendingToEachOtherDoNotDeadlock) {
    RecordingWindow ui;
    ASSERT_TRUE(ui.Create(TopLevel()));
    // The UI handler reads this handle from another thread, so it is atomic, and the worker stores
    // it before sending the ping that makes the handler use it.
    std::atomic<HWND> workerWnd{nullptr};
    std::atomic<LRESULT> result{-1};
    std::atomic<DWORD> workerThread{0};
    DWORD servedOn = 0;

    // The UI window answers by sending back to the worker's window while the
    // worker is still waiting for the UI window's answer.
    ui.handlers[UM_PING] = [&](WPARAM, LPARAM lp, BOOL&) { return SendMessageW(workerWnd, UM_PONG, 0, lp) + 1; };

    std::thread worker([&] {
        RecordingWindow mine;
        mine.CreateMessageOnly(L"WorkerCls");
        // The handler is in place before the handle is published below, so the UI window cannot
        // reach a window that has no answer ready.
        mine.handlers[UM_PONG] = [&](WPARAM, LPARAM lp, BOOL&) {
            servedOn = GetCurrentThreadId();
            return lp * 10;
        };
        workerThread = GetCurrentThreadId();
        workerWnd = mine.m_hWnd;
        // While blocked here the worker must still serve sends to its own window. The 4 goes to
        // the UI handler, comes back to this thread as UM_PONG, returns as 40, and the UI handler
        // adds 1 for 41.
        result = SendMessageW(ui.m_hWnd, UM_PING, 0, 4);
        // Windows lets a window be destroyed only by the thread that created it, so this happens
        // before the worker ends.
        mine.DestroyWindow();
    });
    ASSERT_TRUE(PumpUntil([&] { return result != -1; }));
    worker.join();
    EXPECT_EQ(result, 41);
    EXPECT_EQ(servedOn, workerThread);
}

TEST_F(WindowMessageTest, SendTimeoutWithdrawsACallTheBusyWindowNeverStarted) {
    RecordingWindow wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    bool ran = false;
    wnd.handlers[UM_PING] = [&](WPARAM, LPARAM, BOOL&) {
        ran = true;
        return 1;
    };
    // Both variables start with values the timeout must overwrite: a failed call returns 0 and
    // also sets the answer to 0.
    LRESULT answer = 77;
    LRESULT ok = 1;
    std::thread worker([&] { ok = SendMessageTimeoutW(wnd.m_hWnd, UM_PING, 0, 0, SMTO_BLOCK, 50, &answer); });
    worker.join();  // the UI thread does not pump meanwhile: it is "hung"
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(answer, 0);
    // Pumping now gives a leftover call its chance to run. That the handler stays unused shows the
    // call was withdrawn at the timeout and not merely delayed.
    PumpFor(50);
    EXPECT_FALSE(ran);

    std::atomic<LRESULT> ok2{0};
    LRESULT answer2 = 0;
    // The same call succeeds once the UI thread pumps. ok2 is atomic because it is polled while
    // the worker may be writing it; answer2 is read only after the join.
    std::thread quick([&] { ok2 = SendMessageTimeoutW(wnd.m_hWnd, UM_PING, 0, 0, SMTO_BLOCK, testsupport::CeilingMs(), &answer2); });
    ASSERT_TRUE(PumpUntil([&] { return ok2 != 0; }));
    quick.join();
    EXPECT_EQ(answer2, 1);
    EXPECT_TRUE(ran);
}

TEST_F(WindowMessageTest, TimersTickRestartOnSetAndStopOnKill) {
    RecordingWindow wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    EXPECT_EQ(SetTimer(wnd.m_hWnd, 7, 20, nullptr), 7u);
    // Three ticks from a single SetTimer show that the timer repeats until it is killed.
    ASSERT_TRUE(PumpUntil([&] { return wnd.Count(WM_TIMER) >= 3; }));
    for (auto& m : wnd.seen) {
        if (m.message == WM_TIMER) {
            EXPECT_EQ(m.wParam, 7u);
        }
    }
    EXPECT_TRUE(KillTimer(wnd.m_hWnd, 7));
    EXPECT_FALSE(KillTimer(wnd.m_hWnd, 7));
    size_t ticks = wnd.Count(WM_TIMER);
    // 80 ms is four times the killed timer's interval, enough for a surviving timer to show
    // itself.
    PumpFor(80);
    EXPECT_EQ(wnd.Count(WM_TIMER), ticks);

    // Setting the id again before it fires pushes the tick out: the tick
    // comes a whole interval after the second setting, never at the first
    // one's deadline. No event runs between the two settings (a sleep, not a
    // pump), so however late this thread runs, the first cannot fire there.
    // The clock is read before the second setting: a pause of this thread
    // between the two would otherwise shorten the interval measured.
    SetTimer(wnd.m_hWnd, 8, 300, nullptr);
    // Half the interval passes here. Had the second setting not restarted the timer, its tick
    // would come about 150 ms after the reset, far below the 280 ms checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto reset = std::chrono::steady_clock::now();
    SetTimer(wnd.m_hWnd, 8, 300, nullptr);
    // No tick came since the count was taken, so the next one belongs to timer 8. Its interval
    // less 5 % is 285 ms, and the check at 280 leaves a little more room.
    ASSERT_TRUE(PumpUntil([&] { return wnd.Count(WM_TIMER) > ticks; }));
    // A coarse timer may fire up to 5 % early.
    EXPECT_GE(std::chrono::steady_clock::now() - reset, std::chrono::milliseconds(280));
    EXPECT_TRUE(KillTimer(wnd.m_hWnd, 8));

    // Timers of a window set from another thread arrive on the window's thread.
    DWORD tickThread = 0;
    wnd.handlers[WM_TIMER] = [&](WPARAM wp, LPARAM, BOOL&) {
        // Checking the id keeps a tick of another timer from passing for the one set by the
        // worker.
        if (wp == 9) tickThread = GetCurrentThreadId();
        return 0;
    };
    std::atomic<UINT_PTR> set{0};
    std::thread worker([&] { set = SetTimer(wnd.m_hWnd, 9, 10, nullptr); });
    // The tick can be handled before the worker has stored SetTimer's result, so the wait asks for
    // both.
    ASSERT_TRUE(PumpUntil([&] { return set != 0u && tickThread != 0; }));
    worker.join();
    EXPECT_EQ(tickThread, GetCurrentThreadId());

    // Destroying the window ends its timers.
    HWND hwnd = wnd.m_hWnd;
    // Timer 9 is still running at this point. That killing it fails afterwards shows the window
    // took it along, and a dead window gets no new timer either.
    wnd.DestroyWindow();
    EXPECT_FALSE(KillTimer(hwnd, 9));
    EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), 0u);
}

// Counts the messages a loop shows it and swallows those whose id equals eat: a TRUE result keeps
// the message from its window.
struct FilterCounter : IMessageFilter {
    UINT eat = 0;
    int seen = 0;
    BOOL PreTranslateMessage(MSG* msg) override {
        ++seen;
        return msg->message == eat;
    }
};

TEST_F(WindowMessageTest, LoopFiltersSeePostedMessagesAndTimersAndMayEatThem) {
    RecordingWindow wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    CMessageLoop loop;
    FilterCounter filter;
    filter.eat = UM_OTHER;
    loop.AddMessageFilter(&filter);
    wnd.handlers[UM_PING] = [&](WPARAM, LPARAM, BOOL&) {
        // Run blocks the test's thread, so the loop has to be ended from a handler; the code given
        // to Quit is what Run returns.
        loop.Quit(3);
        return 0;
    };
    // The message to be eaten is posted first, so it has passed the filter before UM_PING ends the
    // loop. The filter counts both, the window just the second.
    PostMessageW(wnd.m_hWnd, UM_OTHER, 0, 0);
    PostMessageW(wnd.m_hWnd, UM_PING, 0, 0);
    EXPECT_EQ(loop.Run(), 3);
    EXPECT_EQ(filter.seen, 2);
    EXPECT_EQ(wnd.Count(UM_OTHER), 0u);
    EXPECT_EQ(wnd.Count(UM_PING), 1u);
    EXPECT_TRUE(loop.RemoveMessageFilter(&filter));
    EXPECT_FALSE(loop.RemoveMessageFilter(&filter));

    // A sent message bypasses the filters.
    loop.AddMessageFilter(&filter);
    // This is the very message the filter ate above. Sent from the window's own thread it is a
    // direct call that never enters the loop's queue, so it arrives.
    SendMessageW(wnd.m_hWnd, UM_OTHER, 0, 0);
    EXPECT_EQ(wnd.Count(UM_OTHER), 1u);
}

TEST_F(WindowMessageTest, PostQuitMessageEndsNestedLoopsInnermostFirst) {
    RecordingWindow wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    CMessageLoop outer, inner;
    int innerResult = -1;
    wnd.handlers[UM_PING] = [&](WPARAM, LPARAM, BOOL&) {
        // Posted before the inner loop starts, so that loop finds a message waiting whose handler
        // posts the quit. Without it inner.Run would have nothing to end it.
        PostMessageW(wnd.m_hWnd, UM_OTHER, 0, 0);
        innerResult = inner.Run();
        return 0;
    };
    wnd.handlers[UM_OTHER] = [&](WPARAM, LPARAM, BOOL&) {
        // One quit ends both loops: the inner one returns 12 inside the UM_PING handler, and once
        // that handler returns the outer one ends with 12 too.
        PostQuitMessage(12);
        return 0;
    };
    PostMessageW(wnd.m_hWnd, UM_PING, 0, 0);
    EXPECT_EQ(outer.Run(), 12);
    EXPECT_EQ(innerResult, 12);
    EXPECT_EQ(CMessageLoop::RunningDepth(), 0);

    // A quit posted with no loop running ends the next loop at once.
    PostQuitMessage(4);
    // The result 4 and not 12 also shows that the earlier quit was used up by the loops it ended.
    EXPECT_EQ(outer.Run(), 4);
    // Quit before Run works from any thread.
    std::thread([&] { outer.Quit(9); }).join();
    EXPECT_EQ(outer.Run(), 9);
}

// A base with its own map and a derived window that chains to it.
class BaseWnd : public CMessageWindow {
public:
    // Base and derived handlers write to the same log, so it shows which of them ran and in what
    // order.
    std::vector<std::string> log;
    BEGIN_MSG_MAP(BaseWnd)
        MESSAGE_HANDLER(UM_PING, OnBasePing)
        MESSAGE_HANDLER(UM_PONG, OnBasePong)
        COMMAND_ID_HANDLER(IDOK, OnOk)
    END_MSG_MAP()
    LRESULT OnBasePing(UINT, WPARAM, LPARAM, BOOL&) {
        log.push_back("base-ping");
        return 1;
    }
    LRESULT OnBasePong(UINT, WPARAM, LPARAM, BOOL&) {
        log.push_back("base-pong");
        return 2;
    }
    // WM_COMMAND packs the notification code in the high word of wParam and the id in the low one:
    // MAKEWPARAM(IDOK, 5) is logged as "ok:5:1".
    LRESULT OnOk(WORD code, WORD id, HWND, BOOL&) {
        log.push_back("ok:" + std::to_string(code) + ":" + std::to_string(id));
        return 3;
    }
};

class DerivedWnd : public BaseWnd {
public:
    // Entries are tried from top to bottom. The chain entry stands last, so the base map sees a
    // message only if the derived handlers did not take it.
    BEGIN_MSG_MAP(DerivedWnd)
        MESSAGE_HANDLER(UM_PING, OnPing)
        MESSAGE_HANDLER_EX(UM_PONG, OnPong)
        CHAIN_MSG_MAP(BaseWnd)
    END_MSG_MAP()
    LRESULT OnPing(UINT, WPARAM wp, LPARAM, BOOL& handled) {
        log.push_back("derived-ping");
        // With wp 1 the search stops and 10 is the result. With wp 0 the 10 is dropped, the base
        // handler runs as well and its 1 is returned.
        handled = wp == 1;  // 0 passes the message on to the base
        return 10;
    }
    LRESULT OnPong(UINT, WPARAM, LPARAM) {
        log.push_back("derived-pong");
        // Handlers of the _EX form have no handled parameter and report through this call instead.
        // The 20 is thus discarded and the base's 2 becomes the result.
        SetMsgHandled(FALSE);
        return 20;
    }
};

TEST_F(WindowMessageTest, MessageMapsChainWithAHandledFlag) {
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    struct Case {
        UINT msg;
        WPARAM wp;
        LRESULT result;
        std::vector<std::string> log;
    } cases[] = {
        {UM_PING, 1, 10, {"derived-ping"}},
        {UM_PING, 0, 1, {"derived-ping", "base-ping"}},
        {UM_PONG, 0, 2, {"derived-pong", "base-pong"}},
        {WM_COMMAND, MAKEWPARAM(IDOK, 5), 3, {"ok:5:1"}},
        {UM_OTHER, 0, 0, {}},  // nobody handles it: DefWindowProcW answers 0
    };
    for (const Case& c : cases) {
        // Clearing here makes each comparison cover the calls of one case only.
        wnd.log.clear();
        EXPECT_EQ(SendMessageW(wnd.m_hWnd, c.msg, c.wp, 0), c.result) << c.msg;
        EXPECT_EQ(wnd.log, c.log) << c.msg;
    }
    // Unhandled text messages keep the window text.
    EXPECT_TRUE(SetWindowTextW(wnd.m_hWnd, L"Tovanel投屏"));
    // Room for three characters and the terminator. The returned count leaves the terminator out,
    // while the length query reports the whole text: 7 letters and 2 Chinese characters make 9.
    wchar_t buf[4];
    EXPECT_EQ(GetWindowTextW(wnd.m_hWnd, buf, 4), 3);
    EXPECT_STREQ(buf, L"Tov");
    EXPECT_EQ(GetWindowTextLengthW(wnd.m_hWnd), 9);
    EXPECT_EQ(wnd.GetWidget()->windowTitle().toStdWString(), L"Tovanel投屏");
}

TEST_F(WindowMessageTest, DestructionOrderChildrenAndSelfDeletingObjects) {
    std::vector<std::string> order;
    // The windows are allocated with new because their final callbacks delete them; the test
    // itself must not.
    auto* parent = new RecordingWindow;
    auto* child = new RecordingWindow;
    auto* owned = new RecordingWindow;
    ASSERT_TRUE(parent->Create(TopLevel(L"P", L"parent")));
    WindowCreateInfo childInfo = TopLevel(L"C", L"child", parent->m_hWnd);
    // WS_CHILD puts this window inside its parent. The owned window below lacks the style and
    // stays top-level, yet GetParent reports the same handle for both.
    childInfo.style = WS_CHILD;
    ASSERT_TRUE(child->Create(childInfo));
    ASSERT_TRUE(owned->Create(TopLevel(L"O", L"owned", parent->m_hWnd)));
    EXPECT_EQ(GetParent(child->m_hWnd), parent->m_hWnd);
    EXPECT_EQ(GetParent(owned->m_hWnd), parent->m_hWnd);

    auto track = [&](RecordingWindow* w, std::string name) {
        // The name is captured by value because the parameter ends when track returns, long before
        // the handlers run.
        w->handlers[WM_DESTROY] = [&order, name](WPARAM, LPARAM, BOOL&) {
            order.push_back(name + ":destroy");
            return 0;
        };
        w->handlers[WM_NCDESTROY] = [&order, name](WPARAM, LPARAM, BOOL&) {
            order.push_back(name + ":ncdestroy");
            return 0;
        };
        w->onFinal = [&order, name, w](HWND hwnd) {
            // The handle is already invalid when the final message comes, hence "gone". Deleting
            // the window also destroys its stored onFinal, which is possible because
            // OnFinalMessage runs a copy.
            order.push_back(name + ":final:" + (IsWindow(hwnd) ? "alive" : "gone"));
            delete w;  // objects that delete themselves on their last message
        };
    };
    track(parent, "p");
    track(child, "c");
    track(owned, "o");
    // The parent object deletes itself during close, so its handle has to be saved beforehand.
    HWND p = parent->m_hWnd;

    // The close button: WM_CLOSE, which the default handling turns into DestroyWindow.
    parent->handlers[WM_CLOSE] = [](WPARAM, LPARAM, BOOL& handled) {
        handled = FALSE;
        return 0;
    };
    parent->GetWidget()->close();
    EXPECT_FALSE(IsWindow(p));
    // The parent hears WM_DESTROY while its other windows still exist. Then the owned window and
    // after it the child are taken down completely, and the parent's own last messages come at the
    // end.
    std::vector<std::string> expected = {"p:destroy",   "o:destroy",        "o:ncdestroy", "o:final:gone",
                                         "c:destroy",   "c:ncdestroy",      "c:final:gone", "p:ncdestroy",
                                         "p:final:gone"};
    EXPECT_EQ(order, expected);
}

TEST_F(WindowMessageTest, FinalMessageWaitsForTheHandlerThatDestroyedTheWindow) {
    std::vector<std::string> order;
    RecordingWindow wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    wnd.handlers[UM_PING] = [&](WPARAM, LPARAM, BOOL&) {
        // The window dies in the middle of its own handler. Since a final callback may delete the
        // object, it has to wait until the handler has returned and no code is running on the
        // object any more.
        wnd.DestroyWindow();
        order.push_back("handler-returns");
        return 0;
    };
    wnd.onFinal = [&](HWND) { order.push_back("final"); };
    SendMessageW(wnd.m_hWnd, UM_PING, 0, 0);
    EXPECT_EQ(order, (std::vector<std::string>{"handler-returns", "final"}));
}

TEST_F(WindowMessageTest, CreateFailsWhenWmCreateRefusesAndForUnknownParents) {
    RecordingWindow wnd;
    wnd.handlers[WM_CREATE] = [](WPARAM, LPARAM lp, BOOL&) {
        // For WM_CREATE lParam points to the creation data. The handler picks its answer by class
        // name, so one window object can try a refused and an accepted creation.
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        return std::wstring(cs->lpszClass) == L"Refused" ? LRESULT(-1) : LRESULT(0);
    };
    EXPECT_EQ(wnd.Create(TopLevel(L"Refused")), nullptr);
    // A refused window still receives WM_DESTROY, so cleanup placed there also runs when creation
    // fails.
    EXPECT_EQ(wnd.Count(WM_DESTROY), 1u);
    EXPECT_EQ(wnd.Create(TopLevel(L"X", L"t", reinterpret_cast<HWND>(0x7777))), nullptr);
    EXPECT_TRUE(wnd.Create(TopLevel(L"Accepted")));

    // Widgets live on the UI thread only; message-only windows anywhere.
    std::thread([] {
        RecordingWindow other;
        // The failed Create leaves the object usable: the same one becomes a message-only window
        // on the next line.
        EXPECT_EQ(other.Create(TopLevel()), nullptr);
        EXPECT_TRUE(other.CreateMessageOnly(L"Mo"));
    }).join();
}

TEST_F(WindowMessageTest, QtEventsBecomeSizeMoveShowAndCloseMessages) {
    RecordingWindow wnd;
    ASSERT_TRUE(wnd.Create(TopLevel()));
    EXPECT_FALSE(IsWindowVisible(wnd.m_hWnd));
    // ShowWindow returns the earlier visibility, not success: FALSE for the first call, TRUE for
    // the repeated one.
    EXPECT_FALSE(ShowWindow(wnd.m_hWnd, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(wnd.m_hWnd));
    EXPECT_TRUE(ShowWindow(wnd.m_hWnd, SW_SHOW));
    EXPECT_GE(wnd.Count(WM_SHOWWINDOW), 1u);

    // Showing the window may have recorded sizes already, so the record is emptied before the
    // change under test.
    wnd.seen.clear();
    ASSERT_TRUE(SetWindowPos(wnd.m_hWnd, nullptr, 30, 40, 320, 240, SWP_NOZORDER));
    ASSERT_TRUE(PumpUntil([&] { return wnd.Count(WM_SIZE) > 0 && wnd.Count(WM_MOVE) > 0; }));
    const MSG* size = nullptr;
    // Several sizes may arrive, and the last one matches the final state. The pointer leads into
    // the vector, so it must be used before another message is recorded and moves the elements.
    for (auto& m : wnd.seen) if (m.message == WM_SIZE) size = &m;
    ASSERT_TRUE(size);
    EXPECT_EQ(size->wParam, SIZE_RESTORED);
    RECT client;
    ASSERT_TRUE(GetClientRect(wnd.m_hWnd, &client));
    EXPECT_EQ(LOWORD(size->lParam), client.right);  // WM_SIZE carries the client size
    EXPECT_EQ(HIWORD(size->lParam), client.bottom);
    RECT r;
    ASSERT_TRUE(GetWindowRect(wnd.m_hWnd, &r));
    // The requested 320 by 240 is the outer size including the frame, unlike the client size
    // carried by WM_SIZE.
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);

    // The rectangle and state are readable from other threads too.
    RECT fromWorker;
    BOOL visibleFromWorker = FALSE;
    // The UI thread waits in join and does not pump, so these queries must be answered without its
    // help.
    std::thread([&] {
        GetWindowRect(wnd.m_hWnd, &fromWorker);
        visibleFromWorker = IsWindowVisible(wnd.m_hWnd);
    }).join();
    EXPECT_EQ(fromWorker.right, r.right);
    EXPECT_TRUE(visibleFromWorker);

    wnd.seen.clear();
    ShowWindow(wnd.m_hWnd, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(wnd.m_hWnd));
    bool minimizedSeen = false;
    // No pumping precedes this check: the minimize message has to be delivered within ShowWindow
    // itself.
    for (auto& m : wnd.seen) minimizedSeen |= m.message == WM_SIZE && m.wParam == SIZE_MINIMIZED;
    EXPECT_TRUE(minimizedSeen);
    // The restore command of the system menu, as a second instance sends it.
    SendMessageW(wnd.m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(wnd.m_hWnd));
    EXPECT_TRUE(IsWindowVisible(wnd.m_hWnd));

    // The window may refuse to close.
    wnd.handlers[WM_CLOSE] = [](WPARAM, LPARAM, BOOL&) { return 0; };
    // The handler counts as having handled WM_CLOSE but destroys nothing, so the default handling
    // never runs and the window stays.
    wnd.GetWidget()->close();
    EXPECT_TRUE(IsWindow(wnd.m_hWnd));
    EXPECT_EQ(wnd.Count(WM_CLOSE), 1u);
}

TEST_F(WindowMessageTest, EscapeInADialogWindowIsTheCancelCommand) {
    RecordingWindow wnd;
    WindowCreateInfo info = TopLevel();
    info.dialogKeys = true;
    ASSERT_TRUE(wnd.Create(info));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers before it returns, so no pump is needed, and it leaves ownership with the
    // caller, so the event may live on the stack.
    QApplication::sendEvent(wnd.GetWidget(), &esc);
    ASSERT_EQ(wnd.Count(WM_COMMAND), 1u);
    for (auto& m : wnd.seen) {
        if (m.message == WM_COMMAND) {
            EXPECT_EQ(LOWORD(m.wParam), IDCANCEL);
        }
    }
}

TEST_F(WindowMessageTest, WindowFunctionsFindEnableAndParent) {
    RecordingWindow a, b, c;
    ASSERT_TRUE(a.Create(TopLevel(L"MainClsTovanel", L"Tovanel投屏")));
    ASSERT_TRUE(b.Create(TopLevel(L"MainClsTovanel", L"other")));
    // The child shares class and title with the first window, so the searches below would find two
    // matches if children counted.
    WindowCreateInfo childInfo = TopLevel(L"MainClsTovanel", L"Tovanel投屏", a.m_hWnd);
    childInfo.style = WS_CHILD;
    ASSERT_TRUE(c.Create(childInfo));

    EXPECT_EQ(FindWindowW(L"mainclstovanel", L"Tovanel投屏"), a.m_hWnd);  // class ignores case, children never match
    EXPECT_EQ(FindWindowW(L"MainClsTovanel", L"other"), b.m_hWnd);
    EXPECT_EQ(FindWindowW(L"MainClsTovanel", L"tovanel投屏"), nullptr);  // the title does not
    EXPECT_EQ(FindWindowW(nullptr, L"Tovanel投屏"), a.m_hWnd);
    SetForegroundWindow(a.m_hWnd);
    EXPECT_EQ(FindWindowW(nullptr, nullptr), a.m_hWnd);  // topmost first
    EXPECT_EQ(FindWindowW(L"Nope", nullptr), nullptr);
    wchar_t cls[8];
    // Eight places hold seven characters and the terminator, so the 14-letter class name is cut to
    // "MainCls".
    EXPECT_EQ(GetClassNameW(a.m_hWnd, cls, 8), 7);
    EXPECT_STREQ(cls, L"MainCls");

    // EnableWindow returns whether the window was disabled before the call, so FALSE here is no
    // failure.
    EXPECT_FALSE(EnableWindow(a.m_hWnd, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(a.m_hWnd));
    EXPECT_TRUE(EnableWindow(a.m_hWnd, FALSE));  // was disabled
    // Disabling an already disabled window changes nothing and sends no second WM_ENABLE.
    EXPECT_EQ(a.Count(WM_ENABLE), 1u);
    EnableWindow(a.m_hWnd, TRUE);
    EXPECT_TRUE(IsWindowEnabled(a.m_hWnd));

    // A child is visible only while its parent is.
    ShowWindow(c.m_hWnd, SW_SHOW);
    EXPECT_FALSE(IsWindowVisible(c.m_hWnd));
    ShowWindow(a.m_hWnd, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(c.m_hWnd));

    // SetParent returns the previous parent; the Qt widget has to move along with the handle.
    EXPECT_EQ(SetParent(c.m_hWnd, b.m_hWnd), a.m_hWnd);
    EXPECT_EQ(GetParent(c.m_hWnd), b.m_hWnd);
    EXPECT_EQ(c.GetWidget()->parentWidget(), b.GetWidget());

    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(a.m_hWnd, &pid), GetCurrentThreadId());
    EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
    MONITORINFO mi;
    HMONITOR mon = MonitorFromWindow(a.m_hWnd, MONITOR_DEFAULTTONEAREST);
    ASSERT_TRUE(mon);
    ASSERT_TRUE(GetMonitorInfoW(mon, &mi));
    EXPECT_GT(mi.rcWork.right - mi.rcWork.left, 0);
    // 96 is the DPI Windows uses for 100 % scaling.
    EXPECT_EQ(GetDpiForWindow(a.m_hWnd) >= 96, true);
}

TEST_F(WindowMessageTest, MonitorsFromRectanglesAndClientPointsOnTheScreen) {
    RecordingWindow a;
    WindowCreateInfo info = TopLevel(L"MonCls", L"m");
    info.rect = RECT{100, 90, 300, 190};
    ASSERT_TRUE(a.Create(info));
    ShowWindow(a.m_hWnd, SW_SHOW);
    HMONITOR primary = MonitorFromWindow(a.m_hWnd, MONITOR_DEFAULTTOPRIMARY);
    ASSERT_TRUE(primary);
    MONITORINFO mi;
    ASSERT_TRUE(GetMonitorInfoW(primary, &mi));
    EXPECT_EQ(mi.dwFlags, MONITORINFOF_PRIMARY);
    RECT inside{mi.rcMonitor.left + 5, mi.rcMonitor.top + 5, mi.rcMonitor.left + 50, mi.rcMonitor.top + 50};
    // This rectangle lies 5000 pixels past the primary screen's right and bottom edges and should
    // meet no screen, so the flag alone decides between null, nearest and primary.
    RECT far{mi.rcMonitor.right + 5000, mi.rcMonitor.bottom + 5000, mi.rcMonitor.right + 5100,
             mi.rcMonitor.bottom + 5100};
    EXPECT_EQ(MonitorFromRect(&inside, MONITOR_DEFAULTTONULL), primary);
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTONEAREST), primary);
    EXPECT_EQ(MonitorFromRect(&far, MONITOR_DEFAULTTOPRIMARY), primary);
    // Without a rectangle there is nothing to be nearest to, so the result is null despite the
    // flag.
    EXPECT_EQ(MonitorFromRect(nullptr, MONITOR_DEFAULTTONEAREST), nullptr);

    POINT pt{5, 6};
    ASSERT_TRUE(ClientToScreen(a.m_hWnd, &pt));
    QPoint global = a.GetWidget()->mapToGlobal(QPoint(5, 6));  // the client area lies inside the frame
    EXPECT_EQ(pt.x, global.x());
    EXPECT_EQ(pt.y, global.y());
    // The window's left edge is at 100, so client x 5 is at least 105; a frame may push it further
    // right, hence no exact value.
    EXPECT_GE(pt.x, 105);
    ASSERT_TRUE(ScreenToClient(a.m_hWnd, &pt));
    EXPECT_EQ(pt.x, 5);
    EXPECT_EQ(pt.y, 6);
    a.DestroyWindow();
    EXPECT_FALSE(ClientToScreen(a.m_hWnd, &pt));
}

}  // namespace

namespace {

// A mouse message's screen point reaches whoever handles it, also points left
// of or above the primary screen (negative, as Windows packs them); a message
// handled inside another gives the outer one's point back, and after the
// last one the point stays readable, as Windows keeps the last message's.
TEST(MessagePosTest, TheHandledMouseMessagesPointNestedAndAfter) {
    // x sits in the low 16 bits and y in the high ones. Going through short restores the sign: -40
    // is stored as 0xFFD8 and would otherwise read as 65496.
    const auto at = [] {
        const DWORD pos = GetMessagePos();
        return std::make_pair(static_cast<int>(static_cast<short>(pos & 0xFFFF)),
                              static_cast<int>(static_cast<short>(pos >> 16)));
    };
    {
        const MessagePosScope outer(POINT{-40, 1700});
        EXPECT_EQ(at(), std::make_pair(-40, 1700));
        {
            const MessagePosScope inner(POINT{300, -2});
            EXPECT_EQ(at(), std::make_pair(300, -2));
        }
        EXPECT_EQ(at(), std::make_pair(-40, 1700));
    }
    // Ending the inner scope restored the outer point, but ending the outer one leaves its point
    // in place and does not reset it to zero.
    EXPECT_EQ(at(), std::make_pair(-40, 1700));
    // Each thread has its own messages.
    std::pair<int, int> other{1, 1};
    // A new thread has handled no mouse message and reads (0, 0); the start value (1, 1) shows
    // that the result was really written.
    std::thread([&] { other = at(); }).join();
    EXPECT_EQ(other, std::make_pair(0, 0));
}

}  // namespace
