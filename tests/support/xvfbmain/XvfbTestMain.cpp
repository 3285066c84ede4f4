// The entry of every test program with the ctest label "xvfb": before any test
// runs it starts a private Xvfb and points DISPLAY at it, so the tests' Qt
// (xcb) and SDL (x11) windows are real X11 windows that never reach the user's
// desktop. Without Xvfb every test is skipped, or fails where CI runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/CiPolicy.h"
#include "support/XvfbServer.h"

namespace {

class NoXvfbEnvironment : public testing::Environment {
public:
    explicit NoXvfbEnvironment(std::string why) : m_why(std::move(why)) {}
    void SetUp() override { TOVANEL_SKIP_UNLESS_CI("no Xvfb for real windows: " << m_why); }

private:
    std::string m_why;
};

// Held until the process ends (never deleted): windows and Qt's X connection
// may still be torn down by static destructors, which must find the server
// alive. The kernel stops the server after us.
testsupport::XvfbServer* g_server = nullptr;

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        g_server = new testsupport::XvfbServer();
        if (g_server->Ok()) {
            setenv("DISPLAY", g_server->DisplayName().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            // One scaling only: the toolkit's (set here too for child programs).
            setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        } else {
            testing::AddGlobalTestEnvironment(new NoXvfbEnvironment(g_server->Error()));
        }
    }
    return RUN_ALL_TESTS();
}
