// The lock keys read from a real X server (Xvfb, started by the test on a
// display number it picks itself; local socket only).
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/qt/X11LockKeys.h"

// Starts a throwaway Xvfb, locks modifiers in it through Xkb and checks that ReadX11LockKeys
// reports the same state. XvfbServer owns both the child process and the connection to it; a null
// display() is how a failed start shows, and the first test turns that into a skip. The second
// test needs no server.
extern char** environ;

namespace {

// An Xvfb child on a free display; skips the test where Xvfb is missing.
class XvfbServer {
public:
    XvfbServer() {
        int fds[2];
        // Both ends close on exec, but the copy made on descriptor 3 does not inherit that flag,
        // so it is the one Xvfb keeps.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes its display number on descriptor 3 when it is ready.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), const_cast<char*>("-screen"),
                        const_cast<char*>("0"), const_cast<char*>("320x240x24"), nullptr};
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // Without this the parent would hold a write end itself, and the read below would see no
        // end of file if Xvfb died early.
        close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) m_display = XOpenDisplay((":" + number).c_str());
    }
    ~XvfbServer() {
        // Closed before the server is stopped, because Xlib by default ends the process when it
        // finds its connection lost.
        if (m_display) XCloseDisplay(m_display);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Display* display() const { return m_display; }

private:
    pid_t m_pid = -1;
    Display* m_display = nullptr;
};

void Lock(Display* d, unsigned mask, bool on) {
    // The mask picks which modifiers change and the last argument gives their new values, so
    // locking one key leaves the other as it was.
    XkbLockModifiers(d, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(d, False);
}

}  // namespace

TEST(X11LockKeys, ReadsCapsLockAndNumLockAsTheServerHasThem) {
    XvfbServer server;
    if (!server.display()) GTEST_SKIP() << "no Xvfb to start here";
    Display* d = server.display();
    const unsigned numMask = XkbKeysymToModifiers(d, XK_Num_Lock);
    ASSERT_NE(numMask, 0u) << "the default keymap binds Num Lock";

    const struct {
        bool caps, num;
    } states[] = {{false, false}, {true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& s : states) {
        Lock(d, LockMask, s.caps);
        Lock(d, numMask, s.num);
        // Starting from the opposite values exposes a call that returns true without writing them.
        bool caps = !s.caps, num = !s.num;
        ASSERT_TRUE(ReadX11LockKeys(d, &caps, &num));
        EXPECT_EQ(caps, s.caps);
        EXPECT_EQ(num, s.num);
    }
}

TEST(X11LockKeys, NoDisplayTellsNothing) {
    bool caps = true, num = true;
    EXPECT_FALSE(ReadX11LockKeys(nullptr, &caps, &num));
    EXPECT_TRUE(caps);
    EXPECT_TRUE(num);
}
