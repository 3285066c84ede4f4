// The virtual HID keyboard: the create message, the input reports of key
// presses and releases, and how keyboard mode shares keys with copy, cut and
// paste, read as bytes by the simulated phone on a real control connection.
#include <gtest/gtest.h>

#include "ControlPeerFixture.h"
#include "android/input/UHIDKeyboard.h"
#include "platform/VirtualKeys.h"

using androidtest::ControlPeerFixture;
using androidtest::KeyHex;
using Strings = std::vector<std::string>;

namespace {

const char* kDescriptorHex =
    "05 01 09 06 A1 01 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 75 08 95 01 81 01 05 08 19 01 29 05 75 01 95 "
    "05 91 02 75 03 95 01 91 01 05 07 19 00 29 65 15 00 25 65 75 08 95 06 81 00 C0";

// The UHID input message of one keyboard report given as its 8 bytes.
std::string Report(const char* eightBytes) { return std::string("0D 00 01 00 08 ") + eightBytes; }

class VirtualKeyboard : public ControlPeerFixture {
protected:
    void SetUp() override {
        ControlPeerFixture::SetUp();
        StartSession(true);
        // The create message is the first thing the phone reads.
        const Strings first = Sent();
        ASSERT_EQ(first.size(), 1u);
        ASSERT_EQ(first[0], std::string("0C 00 01 00 00 3F ") + kDescriptorHex);
    }
    void Down(uint32_t vk, uint32_t repeat = 1) { Input()->OnKeyDown(vk, repeat, 0); }
    void Up(uint32_t vk) { Input()->OnKeyUp(vk, 1, 0); }
};

}  // namespace

TEST_F(VirtualKeyboard, KeyPressAndReleaseReportTheWholeState) {
    Down('A');
    Up('A');
    EXPECT_EQ(Sent(), (Strings{Report("00 00 04 00 00 00 00 00"), Report("00 00 00 00 00 00 00 00")}));
}

TEST_F(VirtualKeyboard, ShiftHasNoUsageAndHoldsUsageZeroInTheFirstSlot) {
    Hold(VK_SHIFT);
    Down(VK_SHIFT);
    Down('A');
    Up('A');
    Release(VK_SHIFT);
    Up(VK_SHIFT);
    EXPECT_EQ(Sent(), (Strings{Report("02 00 00 00 00 00 00 00"), Report("02 00 00 04 00 00 00 00"),
                               Report("02 00 00 00 00 00 00 00"), Report("00 00 00 00 00 00 00 00")}));
}

TEST_F(VirtualKeyboard, SixKeysFillTheSlotsInUsageOrderAndASeventhRollsOver) {
    // Pressed out of order: the slots list usages in increasing order.
    for (char k : {'F', 'B', 'E', 'A', 'D', 'C'}) Down(static_cast<uint32_t>(k));
    Down('G');
    Up('G');
    Up('A');
    EXPECT_EQ(Sent(), (Strings{
                          Report("00 00 09 00 00 00 00 00"),
                          Report("00 00 05 09 00 00 00 00"),
                          Report("00 00 05 08 09 00 00 00"),
                          Report("00 00 04 05 08 09 00 00"),
                          Report("00 00 04 05 07 08 09 00"),
                          Report("00 00 04 05 06 07 08 09"),
                          Report("00 00 01 01 01 01 01 01"),
                          Report("00 00 04 05 06 07 08 09"),
                          Report("00 00 05 06 07 08 09 00"),
                      }));
}

TEST_F(VirtualKeyboard, ModifierBitsComeFromTheKeyState) {
    Hold(VK_LCONTROL);
    Hold(VK_RMENU);
    Hold(VK_LSHIFT);
    Down(VK_F1 + 4);  // F5
    EXPECT_EQ(Sent(), (Strings{Report("07 00 3E 00 00 00 00 00")}));
}

TEST_F(VirtualKeyboard, KeysOutsideTheReportRangeAndModifierEntries) {
    // Usage 126 (virtual key 0x2A): changes nothing visible without a modifier ...
    Down('A');
    Down(0x2A);
    // ... and sends nothing with one.
    Hold(VK_CONTROL);
    Down(0x2A);
    Release(VK_CONTROL);
    // The Windows key is a modifier entry: a report of the current state, no slot.
    Down(VK_LWIN);
    Up(VK_LWIN);
    // A key with no entry at all counts as usage 0.
    Down(VK_SEPARATOR);
    Up(VK_SEPARATOR);
    EXPECT_EQ(Sent(), (Strings{
                          Report("00 00 04 00 00 00 00 00"),
                          Report("00 00 04 00 00 00 00 00"),
                          Report("00 00 04 00 00 00 00 00"),
                          Report("00 00 04 00 00 00 00 00"),
                          Report("00 00 00 04 00 00 00 00"),
                          Report("00 00 04 00 00 00 00 00"),
                      }));
}

TEST_F(VirtualKeyboard, AutoRepeatSendsNothing) {
    Down('K');
    Down('K', 2);
    Down('K', 5);
    Up('K');
    EXPECT_EQ(Sent(), (Strings{Report("00 00 0E 00 00 00 00 00"), Report("00 00 00 00 00 00 00 00")}));
}

TEST_F(VirtualKeyboard, CopyCutAndPasteStillGoByKeyCodesAndTheClipboard) {
    Hold(VK_CONTROL);
    m_clipboard.SetText("hi");
    Down('C');
    Up('C');
    Down('X');
    Up('X');
    Down('V');
    Up('V');  // the release of Ctrl+V goes to the keyboard
    EXPECT_EQ(Sent(), (Strings{KeyHex(0, 278, 0, 0), KeyHex(1, 278, 0, 0), KeyHex(0, 277, 0, 0),
                               KeyHex(1, 277, 0, 0), "09 00 00 00 00 00 00 00 00 01 00 00 00 02 68 69",
                               Report("01 00 00 00 00 00 00 00")}));
}

TEST_F(VirtualKeyboard, KeyStatesOutliveARestartWhichCreatesTheKeyboardAgain) {
    Down('A');
    EXPECT_EQ(Sent(), (Strings{Report("00 00 04 00 00 00 00 00")}));
    // A new session on the same stream: the queue is emptied, the create message queued again.
    m_stream->RequestStop();
    m_pair.pc.Shutdown(SD_BOTH);
    m_stream->Stop();
    m_pair.pc.Close();
    m_peer.Stop();
    phonepeer::DevicePeer second{phonepeer::PeerOptions{}};
    m_pair = androidtest::Connected();
    second.Adopt(-1, -1, m_pair.phone.GetHandle());
    second.Start();
    m_stream->SetSocket(m_pair.pc);
    m_stream->Start();
    Down('B');
    ASSERT_TRUE(second.WaitControlMessages(2));
    const auto got = second.ControlMessages();
    EXPECT_EQ(phonepeer::Hex(got[0].bytes), std::string("0C 00 01 00 00 3F ") + kDescriptorHex);
    EXPECT_EQ(phonepeer::Hex(got[1].bytes), Report("00 00 04 05 00 00 00 00"));
    m_stream->RequestStop();
    m_pair.pc.Shutdown(SD_BOTH);
    m_stream->Stop();
    second.Stop();
}

TEST(UHIDKeyboardAlone, NothingBeforeCreateAndTheUsageTable) {
    platform::KeyStateReset();
    Android::UHIDKeyboard keyboard;
    // No stream yet: nothing is sent and the key is not recorded.
    keyboard.SendKey('A', true, false);
    Android::HidInput report;
    ASSERT_TRUE(keyboard.MakeReport('B', true, &report));
    EXPECT_EQ(report.id, 1);
    EXPECT_EQ(report.size, 8);
    EXPECT_EQ(phonepeer::Hex(phonepeer::Bytes(report.data, report.data + 8)), "00 00 05 00 00 00 00 00");

    const Android::UHIDDevice device = Android::UHIDKeyboard::GetDescriptor();
    EXPECT_EQ(device.id, 1);
    EXPECT_EQ(device.name, nullptr);
    EXPECT_EQ(phonepeer::Hex(phonepeer::Bytes(device.reportDesc, device.reportDesc + device.reportDescSize)),
              kDescriptorHex);

    struct Row {
        uint32_t vk;
        int usage;
        bool modifier;
    } rows[] = {{'A', 4, false},        {'Z', 29, false},       {'1', 30, false},       {'9', 38, false},
                {'0', 39, false},       {VK_RETURN, 40, false}, {VK_OEM_3, 53, false},  {VK_OEM_2, 56, false},
                {VK_CAPITAL, 57, false}, {VK_F1, 58, false},    {VK_F12, 69, false},    {VK_SNAPSHOT, 70, false},
                {VK_UP, 82, false},     {VK_NUMLOCK, 83, false}, {VK_ADD, 87, false},   {VK_NUMPAD0 + 1, 89, false},
                {VK_NUMPAD9, 97, false}, {VK_NUMPAD0, 98, false}, {VK_DECIMAL, 99, false}, {0x9C, 101, false},
                {0x3A, 114, false},     {0x3E, 118, false},     {0x8F, 148, false},     {0x9B, 152, false},
                {VK_LCONTROL, 1, true}, {VK_RSHIFT, 32, true},  {VK_MENU, 4, true},     {VK_RWIN, 8, true}};
    for (const Row& r : rows) {
        Android::HidKeyEntry entry;
        ASSERT_TRUE(Android::VkToHidUsage(r.vk, &entry)) << r.vk;
        EXPECT_EQ(entry.usage, r.usage) << r.vk;
        EXPECT_EQ(entry.modifier, r.modifier) << r.vk;
    }
    Android::HidKeyEntry entry;
    for (uint32_t none : {VK_SHIFT, VK_CONTROL, VK_SEPARATOR, 0x100u}) EXPECT_FALSE(Android::VkToHidUsage(none, &entry));
}
