// The advertising library seen from the program, with the stand-in library
// beside the test program: loading and its failures, the status script, the
// page click, and a status sent from another thread.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <QThread>
#include <QtGlobal>
#include <thread>

#include "ShellTestSupport.h"
#include "app/shellui/CBLLAdvertiseUI.h"

using namespace shelltest;

namespace {

// The stand-in's own controls, reached through the library the program loaded.
struct StandIn {
    StandIn() {
        handle = dlopen(Narrow(CBLLAdvertiseMgrLoader::DefaultLibraryPath()).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) {
            emitStatus = reinterpret_cast<AdvStandInEmitStatusFn>(dlsym(handle, kAdvStandInEmitStatus));
            take = reinterpret_cast<AdvStandInTakeLogFn>(dlsym(handle, kAdvStandInTakeLog));
        }
    }
    ~StandIn() {
        if (handle) dlclose(handle);
    }
    std::wstring TakeLog() {
        std::wstring text(static_cast<size_t>(take(nullptr, 0)) + 64, L'\0');
        const int n = take(text.data(), static_cast<int>(text.size()));
        text.resize(static_cast<size_t>(n));
        return text;
    }
    void* handle = nullptr;
    AdvStandInEmitStatusFn emitStatus = nullptr;
    AdvStandInTakeLogFn take = nullptr;
};

// The bar's side as the receiver sees it: records what it is asked to do.
class RecordingBar : public IBLLAdvertiseUI {
public:
    void UpdateAdUser(CBLLAdvertiseUI* adUi) override {
        if (adUi && adUi->GetManager()) adUi->GetManager()->SetUserId(L"user-7");
    }
    void RunAdScript(const std::wstring& script) override {
        scripts.push_back(script);
        onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    }
    std::vector<std::wstring> scripts;
    std::vector<bool> onUiThread;
};

struct LibraryPath {
    explicit LibraryPath(const std::wstring& path) { CBLLAdvertiseMgrLoader::SetLibraryPath(path); }
    ~LibraryPath() { CBLLAdvertiseMgrLoader::SetLibraryPath(L""); }
};

}  // namespace

TEST(Advertise, TheLibraryBesideTheProgramLoadsAndMissingOnesAreReported) {
    EnsureQApplication();
    {
        CBLLAdvertiseMgrLoader loader;
        EXPECT_TRUE(loader.IsLoaded()) << Narrow(loader.GetError());
        EXPECT_TRUE(loader.GetError().empty());
    }
    {
        LibraryPath missing(L"/nonexistent/adv.so");
        CBLLAdvertiseMgrLoader loader;
        EXPECT_FALSE(loader.IsLoaded());
        EXPECT_EQ(loader.GetError(), L"error:can't load adv,please reinstall");
        EXPECT_EQ(loader.GetAdvertiseMgr(), nullptr);
    }
    {
        // A relative name is never searched for.
        LibraryPath relative(L"adv.so");
        CBLLAdvertiseMgrLoader loader;
        EXPECT_FALSE(loader.IsLoaded());
    }
    {
        // A library without the four exports: Qt's core library this test runs on.
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &info), 0);
        ASSERT_NE(info.dli_fname, nullptr);
        LibraryPath other(QString::fromUtf8(info.dli_fname).toStdWString());
        CBLLAdvertiseMgrLoader loader;
        EXPECT_FALSE(loader.IsLoaded());
        EXPECT_EQ(loader.GetError(), L"error:can't get adv function,,please reinstall");
        // With no library the receiver simply has no manager.
        CBLLAdvertiseUI adUi;
        EXPECT_FALSE(adUi.IsLibraryLoaded());
        EXPECT_EQ(adUi.GetManager(), nullptr);
        adUi.OnAdClick({L"a", L"b", L"c"});  // nothing to tell, nothing breaks
    }
}

TEST(Advertise, StatusScriptKeepsTheTextInsideItsString) {
    const struct {
        const wchar_t* status;
        const wchar_t* script;
    } cases[] = {
        {L"abc", L"adStatus('abc')"},
        {L"", L"adStatus('')"},
        {L"a'); alert(1); ('", L"adStatus('a\\'); alert(1); (\\'')"},
        {L"say \"hi\"\\n", L"adStatus('say \\\"hi\\\"\\\\n')"},
        {L"line\nbreak", L"adStatus('line\\nbreak')"},
        {L"中文", L"adStatus('中文')"},
    };
    for (const auto& c : cases) EXPECT_EQ(CBLLAdvertiseUI::BuildStatusScript(c.status), c.script) << Narrow(c.status);
}

TEST(Advertise, ClicksReachTheLibraryAfterTheUserIdAndStatusComesBackOnTheUiThread) {
    EnsureQApplication();
    RecordingBar bar;
    auto owned = std::make_unique<CBLLAdvertiseUI>();
    CBLLAdvertiseUI& adUi = *owned;
    ASSERT_TRUE(adUi.IsLibraryLoaded());
    StandIn standIn;  // the library the receiver loaded
    ASSERT_TRUE(standIn.handle && standIn.emitStatus && standIn.take);
    adUi.SetAdUI(&bar);
    const std::wstring before = standIn.TakeLog();  // earlier tests of this process may have left lines
    EXPECT_TRUE(before.size() >= 9 && before.substr(before.size() - 9) == L"register\n" &&
                (before.size() == 9 || before[before.size() - 10] == L'\n'))
        << Narrow(before);
    {
        adUi.OnAdClick({L"", L"b", L"c"});
        adUi.OnAdClick({L"id-1", L"推广", L"x'y"});
        adUi.OnAdClick({L"only-a"});
        EXPECT_EQ(standIn.TakeLog(), L"user\tuser-7\n"
                                     L"user\tuser-7\nclick\tid-1\t推广\tx'y\n"
                                     L"user\tuser-7\nclick\tonly-a\t\t\n");

        // From the UI thread the script runs at once.
        standIn.emitStatus(L"it's \"on\"");
        ASSERT_EQ(bar.scripts.size(), 1u);
        EXPECT_EQ(bar.scripts[0], L"adStatus('it\\'s \\\"on\\\"')");
        // From another thread the library's call returns without the UI thread, which runs the script after.
        std::thread library([&] { standIn.emitStatus(L"from-thread"); });
        library.join();
        EXPECT_EQ(bar.scripts.size(), 1u);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return bar.scripts.size() == 2; }));
        EXPECT_EQ(bar.scripts[1], L"adStatus('from-thread')");
        EXPECT_TRUE(bar.onUiThread[0]);
        EXPECT_TRUE(bar.onUiThread[1]);
    }
    // A status handed over from another thread while the bar goes finds nobody.
    std::thread library([&] { standIn.emitStatus(L"in-flight"); });
    library.join();
    owned.reset();
    testsupport::PumpFor(50);
    EXPECT_EQ(bar.scripts.size(), 2u);
    // Gone: unregistered, and a later status reaches nobody.
    EXPECT_EQ(standIn.TakeLog(), L"unregister\n");
    standIn.emitStatus(L"late");
    EXPECT_EQ(bar.scripts.size(), 2u);
}
