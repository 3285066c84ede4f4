/*
 * Keeps one byte for each virtual key in a process-wide table and builds the 16-bit result from it
 * on request. Relaxed atomics are enough because no other data is published through a key's byte.
 * The general modifier keys are worked out on reading, so feeding VK_LSHIFT alone makes VK_SHIFT
 * read as down.
 */
#include "platform/KeyState.h"

#include <atomic>

namespace {

constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

// The UI thread writes and reads; atomics keep a test that sets the state from
// another thread free of data races.
std::atomic<uint8_t> g_keys[256];

bool IsDown(UINT vk) { return (g_keys[vk].load(std::memory_order_relaxed) & kDown) != 0; }

}  // namespace

SHORT GetKeyState(int nVirtKey) {
    if (nVirtKey < 0 || nVirtKey > 255) return 0;
    const UINT vk = static_cast<UINT>(nVirtKey);
    bool down = IsDown(vk);
    switch (vk) {
    case VK_SHIFT: down = down || IsDown(VK_LSHIFT) || IsDown(VK_RSHIFT); break;
    case VK_CONTROL: down = down || IsDown(VK_LCONTROL) || IsDown(VK_RCONTROL); break;
    case VK_MENU: down = down || IsDown(VK_LMENU) || IsDown(VK_RMENU); break;
    default: break;
    }
    // The toggle state comes from the key's own byte only: pressing VK_LSHIFT does not toggle
    // VK_SHIFT.
    const bool toggled = (g_keys[vk].load(std::memory_order_relaxed) & kToggled) != 0;
    return static_cast<SHORT>((down ? 0x8000 : 0) | (toggled ? 1 : 0));
}

namespace platform {

void KeyStateSetDown(UINT vk, bool down) {
    if (vk > 255) return;
    uint8_t old = g_keys[vk].load(std::memory_order_relaxed);
    uint8_t next;
    // Both bits change in one exchange, and a failed exchange reloads old, so the choice is made
    // again from the fresh value. From 0x00 a press gives 0x81, a repeat leaves it, the release
    // gives 0x01 and the next press 0x80.
    do {
        next = old;
        if (down) {
            if (!(old & kDown)) next ^= kToggled;
            next |= kDown;
        } else {
            next &= static_cast<uint8_t>(~kDown);
        }
    } while (!g_keys[vk].compare_exchange_weak(old, next, std::memory_order_relaxed));
}

void KeyStateSetToggled(UINT vk, bool toggled) {
    if (vk > 255) return;
    if (toggled)
        g_keys[vk].fetch_or(kToggled, std::memory_order_relaxed);
    else
        g_keys[vk].fetch_and(static_cast<uint8_t>(~kToggled), std::memory_order_relaxed);
}

void KeyStateReset() {
    for (auto& key : g_keys) key.store(0, std::memory_order_relaxed);
}

}  // namespace platform
