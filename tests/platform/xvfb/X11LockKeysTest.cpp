// The lock keys read from a real X server (the test's own Xvfb).
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <string>

#include "platform/qt/X11LockKeys.h"

namespace {

// A connection to the test's X server (DISPLAY, set by the xvfb test entry).
class Connection {
public:
    // With a null name Xlib takes the server from DISPLAY; a failed open leaves null, which the
    // first test asserts against.
    Connection() : m_display(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (m_display) XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

private:
    Display* m_display;
};

void Lock(Display* d, unsigned mask, bool on) {
    XkbLockModifiers(d, XkbUseCoreKbd, mask, on ? mask : 0);
    // Waits until the server has handled the lock request, so that a read that follows sees the
    // new state.
    XSync(d, False);
}

}  // namespace

TEST(X11LockKeys, ReadsCapsLockAndNumLockAsTheServerHasThem) {
    Connection server;
    ASSERT_NE(server.display(), nullptr) << "the test's X server";
    Display* d = server.display();
    // Caps Lock has the fixed LockMask, but the bit for Num Lock depends on the keymap, so it is
    // looked up there.
    const unsigned numMask = XkbKeysymToModifiers(d, XK_Num_Lock);
    ASSERT_NE(numMask, 0u) << "the default keymap binds Num Lock";

    const struct {
        bool caps, num;
    } states[] = {{false, false}, {true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& s : states) {
        Lock(d, LockMask, s.caps);
        Lock(d, numMask, s.num);
        bool caps = !s.caps, num = !s.num;
        ASSERT_TRUE(ReadX11LockKeys(d, &caps, &num));
        EXPECT_EQ(caps, s.caps);
        EXPECT_EQ(num, s.num);
    }
}

TEST(X11LockKeys, NoDisplayTellsNothing) {
    // Both start true so that a failed call that still wrote false would show.
    bool caps = true, num = true;
    EXPECT_FALSE(ReadX11LockKeys(nullptr, &caps, &num));
    EXPECT_TRUE(caps);
    EXPECT_TRUE(num);
}
