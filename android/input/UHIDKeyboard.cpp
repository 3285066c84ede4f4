#include "android/input/UHIDKeyboard.h"

#include <unordered_map>

#include "android/control/AndroidPlayControlStream.h"
#include "android/control/InjectBase.h"
#include "platform/KeyState.h"
#include "platform/VirtualKeys.h"

namespace Android {

namespace {

// A boot-protocol keyboard: modifier byte, reserved byte, five LEDs with
// three filler bits, six key slots for usages 0 to 101.
constexpr uint8_t kKeyboardReportDesc[] = {
    0x05, 0x01,  // usage page: generic desktop
    0x09, 0x06,  // usage: keyboard
    0xA1, 0x01,  // collection: application
    0x05, 0x07,  //   usage page: keyboard
    0x19, 0xE0,  //   usage minimum: left control
    0x29, 0xE7,  //   usage maximum: right GUI
    0x15, 0x00,  //   logical minimum 0
    0x25, 0x01,  //   logical maximum 1
    0x75, 0x01,  //   report size 1
    0x95, 0x08,  //   report count 8
    0x81, 0x02,  //   input: data, variable, absolute (the modifier byte)
    0x75, 0x08,  //   report size 8
    0x95, 0x01,  //   report count 1
    0x81, 0x01,  //   input: constant (reserved byte)
    0x05, 0x08,  //   usage page: LEDs
    0x19, 0x01,  //   usage minimum: Num Lock
    0x29, 0x05,  //   usage maximum: Kana
    0x75, 0x01,  //   report size 1
    0x95, 0x05,  //   report count 5
    0x91, 0x02,  //   output: data, variable, absolute
    0x75, 0x03,  //   report size 3
    0x95, 0x01,  //   report count 1
    0x91, 0x01,  //   output: constant (filler)
    0x05, 0x07,  //   usage page: keyboard
    0x19, 0x00,  //   usage minimum 0
    0x29, 0x65,  //   usage maximum 101
    0x15, 0x00,  //   logical minimum 0
    0x25, 0x65,  //   logical maximum 101
    0x75, 0x08,  //   report size 8
    0x95, 0x06,  //   report count 6
    0x81, 0x00,  //   input: data, array (the key slots)
    0xC0,        // end collection
};
static_assert(sizeof kKeyboardReportDesc == 63);

std::unordered_map<uint32_t, HidKeyEntry> BuildUsageTable() {
    std::unordered_map<uint32_t, HidKeyEntry> t;
    auto usage = [&t](uint32_t vk, int u) { t[vk] = HidKeyEntry{u, false}; };
    auto range = [&](uint32_t firstVk, uint32_t lastVk, int firstUsage) {
        for (uint32_t vk = firstVk; vk <= lastVk; ++vk) usage(vk, firstUsage + static_cast<int>(vk - firstVk));
    };
    range('A', 'Z', 4);
    range('1', '9', 30);
    usage('0', 39);
    usage(VK_RETURN, 40);
    usage(VK_ESCAPE, 41);
    usage(VK_BACK, 42);
    usage(VK_TAB, 43);
    usage(VK_SPACE, 44);
    usage(VK_OEM_MINUS, 45);
    usage(VK_OEM_PLUS, 46);
    usage(VK_OEM_4, 47);
    usage(VK_OEM_6, 48);
    usage(VK_OEM_5, 49);
    usage(VK_OEM_1, 51);
    usage(VK_OEM_7, 52);
    usage(VK_OEM_3, 53);
    usage(VK_OEM_COMMA, 54);
    usage(VK_OEM_PERIOD, 55);
    usage(VK_OEM_2, 56);
    usage(VK_CAPITAL, 57);
    range(VK_F1, VK_F12, 58);
    usage(VK_SNAPSHOT, 70);
    usage(VK_SCROLL, 71);
    usage(VK_PAUSE, 72);
    usage(VK_INSERT, 73);
    usage(VK_HOME, 74);
    usage(VK_PRIOR, 75);
    usage(VK_DELETE, 76);
    usage(VK_END, 77);
    usage(VK_NEXT, 78);
    usage(VK_RIGHT, 79);
    usage(VK_LEFT, 80);
    usage(VK_DOWN, 81);
    usage(VK_UP, 82);
    usage(VK_NUMLOCK, 83);
    usage(VK_DIVIDE, 84);
    usage(VK_MULTIPLY, 85);
    usage(VK_SUBTRACT, 86);
    usage(VK_ADD, 87);
    range(VK_NUMPAD0 + 1, VK_NUMPAD9, 89);
    usage(VK_NUMPAD0, 98);
    usage(VK_DECIMAL, 99);
    usage(0x9C, 101);
    // Usages past the report's range: they change the key state but never occupy a slot.
    usage(0x07, 153);
    usage(0x16, 157);
    usage(0x17, 154);
    usage(0x18, 109);
    usage(0x19, 108);
    usage(0x2A, 126);
    range(0x3A, 0x3E, 114);
    usage(0x7F, 156);
    usage(0x8A, 144);
    range(0x8C, 0x8F, 145);
    usage(0x94, 149);
    range(0x99, 0x9B, 150);
    // Modifier keys: the value is the key's bit of the modifier byte.
    auto modifier = [&t](uint32_t vk, int bit) { t[vk] = HidKeyEntry{bit, true}; };
    modifier(VK_LCONTROL, 1);
    modifier(VK_RCONTROL, 1);
    modifier(VK_LSHIFT, 2);
    modifier(VK_RSHIFT, 32);
    modifier(VK_MENU, 4);
    modifier(VK_LMENU, 4);
    modifier(VK_LWIN, 8);
    modifier(VK_RWIN, 8);
    return t;
}

bool KeyDown(UINT vk) { return (GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

}  // namespace

bool VkToHidUsage(uint32_t virtualKey, HidKeyEntry* entry) {
    static const std::unordered_map<uint32_t, HidKeyEntry> table = BuildUsageTable();
    const auto it = table.find(virtualKey);
    if (it == table.end()) return false;
    *entry = it->second;
    return true;
}

UHIDDevice UHIDKeyboard::GetDescriptor() {
    UHIDDevice device;
    device.id = kDeviceId;
    device.name = nullptr;
    device.reportDesc = kKeyboardReportDesc;
    device.reportDescSize = sizeof kKeyboardReportDesc;
    return device;
}

HidInput UHIDKeyboard::EmptyReport() {
    HidInput report;
    report.id = kDeviceId;
    report.size = kReportSize;
    return report;
}

uint16_t UHIDKeyboard::GetModifiers() {
    uint16_t mods = 0;
    if (KeyDown(VK_CONTROL)) mods |= 1;
    if (KeyDown(VK_SHIFT)) mods |= 2;
    if (KeyDown(VK_MENU)) mods |= 4;
    return mods;
}

bool UHIDKeyboard::Create(AndroidPlayControlStream* stream) {
    m_stream.store(stream);
    const UHIDDevice device = GetDescriptor();
    auto* msg = new InjectUHIDCreate;
    msg->id = device.id;
    msg->name = device.name ? device.name : "";
    msg->reportDescSize = device.reportDescSize;
    msg->reportDesc.assign(device.reportDesc, device.reportDesc + device.reportDescSize);
    if (stream->PushMsg(msg)) return true;
    delete msg;
    return false;
}

bool UHIDKeyboard::MakeReport(uint32_t virtualKey, bool down, HidInput* report) {
    *report = EmptyReport();
    const uint16_t modifiers = GetModifiers();
    report->data[0] = static_cast<uint8_t>(modifiers);
    HidKeyEntry entry;
    if (!VkToHidUsage(virtualKey, &entry)) entry = HidKeyEntry{};
    // With a modifier held, keys beyond the report's range would reach the
    // phone as a bare modifier chord: send nothing.
    if (entry.usage > kMaxSlotUsage && !entry.modifier && modifiers != 0) return false;
    if (!entry.modifier) m_keyStates[static_cast<size_t>(entry.usage)] = down;
    int slot = 0;
    for (int usage = 0; usage <= kMaxSlotUsage; ++usage) {
        if (!m_keyStates[static_cast<size_t>(usage)]) continue;
        if (slot == kKeySlots) {
            for (int i = 0; i < kKeySlots; ++i) report->data[2 + i] = kRollOver;
            break;
        }
        report->data[2 + slot++] = static_cast<uint8_t>(usage);
    }
    return true;
}

void UHIDKeyboard::SendKey(uint32_t virtualKey, bool down, bool repeat) {
    if (repeat) return;
    AndroidPlayControlStream* stream = m_stream.load();
    if (!stream) return;
    HidInput report;
    if (!MakeReport(virtualKey, down, &report)) return;
    auto* msg = new InjectUHIDInput;
    msg->id = report.id;
    msg->size = report.size;
    for (int i = 0; i < report.size; ++i) msg->data[i] = report.data[i];
    if (!stream->PushMsg(msg)) delete msg;
}

}  // namespace Android
