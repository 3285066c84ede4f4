#pragma once
// The PC keyboard as a USB HID keyboard on the phone (the simulated-keyboard
// setting): one UHID create message per session, then an 8-byte input report
// for every key press or release, each carrying the whole state (modifiers and
// up to six keys), so a report lost to a full queue is healed by the next.
#include <array>
#include <atomic>
#include <cstdint>

namespace Android {

class AndroidPlayControlStream;

// An input report under construction.
struct HidInput {
    uint16_t id = 0;
    uint8_t data[15] = {};
    uint8_t size = 0;  // data bytes used
};

// The description of a virtual HID device.
struct UHIDDevice {
    uint16_t id = 0;
    const char* name = nullptr;  // null: no name (sent empty)
    const uint8_t* reportDesc = nullptr;
    uint16_t reportDescSize = 0;
};

// The entry of a Windows virtual key in the HID usage table.
struct HidKeyEntry {
    int usage = 0;            // keyboard usage, or the modifier bit for a modifier entry
    bool modifier = false;    // modifier entries never occupy a key slot
};

// Windows virtual key to HID keyboard usage; false for a key without an entry
// (it counts as usage 0). Complete before first use; read on the UI thread.
bool VkToHidUsage(uint32_t virtualKey, HidKeyEntry* entry);

class UHIDKeyboard {
public:
    static constexpr uint16_t kDeviceId = 1;
    static constexpr uint8_t kReportSize = 8;
    // Usages 0 to 101 fit the report's key slots; higher ones never occupy one.
    static constexpr int kMaxSlotUsage = 101;
    static constexpr int kKeySlots = 6;
    static constexpr uint8_t kRollOver = 0x01;  // every slot when more than six keys are down

    UHIDKeyboard() = default;
    UHIDKeyboard(const UHIDKeyboard&) = delete;
    UHIDKeyboard& operator=(const UHIDKeyboard&) = delete;

    // Session runner, inside the stream's Start before its sender runs: keeps
    // the stream and queues the create message. False when the queue refused it.
    bool Create(AndroidPlayControlStream* stream);
    static UHIDDevice GetDescriptor();
    static HidInput EmptyReport();
    // Ctrl 1, Shift 2, Alt 4 as the key-state port has them now.
    static uint16_t GetModifiers();
    // UI thread: records the key and builds the report of the whole state;
    // false when no report is to be sent.
    bool MakeReport(uint32_t virtualKey, bool down, HidInput* report);
    // UI thread: queues the report of a key press or release. Auto-repeats and
    // keys before Create send nothing and change nothing.
    void SendKey(uint32_t virtualKey, bool down, bool repeat);

private:
    std::atomic<AndroidPlayControlStream*> m_stream{nullptr};
    // Indexed by HID usage: true while that key is down. UI thread only.
    std::array<bool, 1024> m_keyStates{};
};

}  // namespace Android
