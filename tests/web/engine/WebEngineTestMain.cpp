// The entry of the tests that start the real web engine (Chromium through Qt
// WebEngine). Before anything else the process moves into a private network
// namespace of its own, so Chromium and every thread and child it starts can
// reach nothing but that namespace's loopback; then a private Xvfb comes up
// for the views. Chromium's sandbox cannot run as root: only then it is off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace {

class MissingEnvironment : public testing::Environment {
public:
    explicit MissingEnvironment(std::string why) : m_why(std::move(why)) {}
    void SetUp() override { TOVANEL_SKIP_UNLESS_CI("the web engine needs " << m_why); }

private:
    std::string m_why;
};

// Kept to the end of the process (see XvfbTestMain): Chromium's processes and
// Qt's X connection go down in static destructors and at exit.
testsupport::NetnsPair* g_netns = nullptr;
testsupport::XvfbServer* g_server = nullptr;
testsupport::TempDir* g_data = nullptr;

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    g_netns = new testsupport::NetnsPair();
    if (!g_netns->Ok() || !g_netns->EnterOnThisThread("pc")) {
        testing::AddGlobalTestEnvironment(new MissingEnvironment("a private network namespace: " + g_netns->Error()));
        return RUN_ALL_TESTS();
    }
    g_server = new testsupport::XvfbServer();
    if (!g_server->Ok()) {
        testing::AddGlobalTestEnvironment(new MissingEnvironment("Xvfb: " + g_server->Error()));
        return RUN_ALL_TESTS();
    }
    setenv("DISPLAY", g_server->DisplayName().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 1);
    // The engine's cookies and storage go to a data folder of the test's own.
    g_data = new testsupport::TempDir("tovanel-web");
    setenv("XDG_DATA_HOME", g_data->str().c_str(), 1);
    int rc = RUN_ALL_TESTS();
    // The namespace's name goes; the namespace itself lasts while we are in it.
    delete g_netns;
    g_netns = nullptr;
    delete g_data;
    g_data = nullptr;
    return rc;
}
