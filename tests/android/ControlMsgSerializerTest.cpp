// Byte-exact layouts of the PC-to-phone control messages, checked against
// vectors written out by hand and against the simulated phone's reader.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PhoneWire.h"
#include "android/control/ControlMsgSerializer.h"

using namespace Android;
using phonepeer::Bytes;

namespace {

// The serializer is given no buffer size, so the buffer must have the full maximum. The 0xEE
// filling makes a byte that was counted but not written show up as a difference; a result of 0
// gives an empty message.
Bytes Serialize(const InjectBase& msg) {
    std::vector<uint8_t> buf(kControlMsgMaxSize, 0xEE);
    const int n = SerializeControlMsg(msg, buf.data());
    return Bytes(buf.begin(), buf.begin() + n);
}

// Blanks are skipped only between bytes, so the two digits of a byte must stand together: "0A 00"
// gives 10 and 0. Anything that is not hexadecimal makes stoi throw.
Bytes HexBytes(const std::string& hex) {
    Bytes out;
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Holds a function instead of a message because test parameters are copied and a unique_ptr cannot
// be; each call builds a fresh message.
struct WireCase {
    const char* name;
    std::function<std::unique_ptr<InjectBase>()> make;
    const char* hex;
};

// GoogleTest finds this through the argument's namespace and prints the name instead of the raw
// bytes of the struct, so it must stay in the same namespace as WireCase.
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

// The position is given as width, height, x, y, but the wire carries x and y first: 64 and C8
// (100, 200), then 04 38 and 09 60 (1080, 2400). The pointer id has only its top bit set, so a cut
// to 32 bits would show.
std::unique_ptr<InjectBase> Touch() {
    auto m = std::make_unique<InjectTouchEvent>();
    m->action = 0;
    m->pointerId = 0x8000000000000000ull;
    m->position = {1080, 2400, 100, 200};
    m->pressure = 1.0f;
    m->actionButton = 1;
    m->buttons = 1;
    return m;
}

// 67 is 0x43. The eight zero bytes at the end of the expected message come from fields left at
// their defaults.
std::unique_ptr<InjectBase> KeyDown67() {
    auto m = std::make_unique<InjectKeyCode>();
    m->action = 0;
    m->keycode = 67;
    return m;
}

// The x of -1 must arrive as FF FF FF FF. The two scroll values are sent unchanged, at both ends
// of the signed 16-bit range.
std::unique_ptr<InjectBase> Scroll() {
    auto m = std::make_unique<InjectScrollEvent>();
    m->position = {720, 1280, -1, 0x01020304};
    m->hScroll = 0x7FFF;
    m->vScroll = 0x8000;
    m->buttons = 0x11223344;
    return m;
}

std::unique_ptr<InjectBase> BackUp() {
    auto m = std::make_unique<InjectBackOrScreenOn>();
    m->action = 1;
    return m;
}

std::unique_ptr<InjectBase> ScreenOff() {
    auto m = std::make_unique<InjectSetScreenPower>();
    m->mode = 0;
    return m;
}

// The length on the wire counts bytes, not characters: 2 for "hi" and 3 for the Chinese character
// make 5.
std::unique_ptr<InjectBase> Clipboard() {
    auto m = std::make_unique<InjectSetClipBoard>();
    m->sequence = 0x0102030405060708ull;
    m->text = "hi\xE4\xBD\xA0";  // "hi" and one Chinese character
    m->paste = true;
    return m;
}

std::unique_ptr<InjectBase> UhidInput() {
    auto m = std::make_unique<InjectUHIDInput>();
    m->id = 1;
    m->size = 8;
    const uint8_t report[8] = {0x02, 0, 0x04, 0, 0, 0, 0, 0};
    std::copy(report, report + 8, m->data);
    return m;
}

// The name's length takes one byte and the descriptor's two: 02 before "kb", 00 03 before the
// three descriptor bytes.
std::unique_ptr<InjectBase> UhidCreateNamed() {
    auto m = std::make_unique<InjectUHIDCreate>();
    m->id = 2;
    m->name = "kb";
    m->reportDesc = {0x05, 0x01, 0x09};
    m->reportDescSize = 3;
    return m;
}

std::unique_ptr<InjectBase> Text() {
    auto m = std::make_unique<InjectText>();
    m->text = "ok";
    return m;
}

// Two different bytes in the id make a swapped byte order visible.
std::unique_ptr<InjectBase> UhidDestroy() {
    auto m = std::make_unique<InjectUHIDDestroy>();
    m->id = 0x0102;
    return m;
}

// For messages that consist of the type byte alone, and for types the serializer does not know.
std::unique_ptr<InjectBase> OfType(uint32_t type) {
    auto m = std::make_unique<InjectBase>();
    m->type = type;
    return m;
}

const WireCase kWireCases[] = {
    {"touch_down", Touch,
     "02 00 80 00 00 00 00 00 00 00 00 00 00 64 00 00 00 C8 04 38 09 60 FF FF 00 00 00 01 00 00 00 01"},
    {"key_down_67", KeyDown67, "00 00 00 00 00 43 00 00 00 00 00 00 00 00"},
    {"scroll", Scroll, "03 FF FF FF FF 01 02 03 04 02 D0 05 00 7F FF 80 00 11 22 33 44"},
    {"back_up", BackUp, "04 01"},
    {"screen_off", ScreenOff, "0A 00"},
    {"clipboard_paste", Clipboard, "09 01 02 03 04 05 06 07 08 01 00 00 00 05 68 69 E4 BD A0"},
    {"uhid_input", UhidInput, "0D 00 01 00 08 02 00 04 00 00 00 00 00"},
    {"uhid_create_named", UhidCreateNamed, "0C 00 02 02 6B 62 00 03 05 01 09"},
    {"text", Text, "01 00 00 00 02 6F 6B"},
    {"uhid_destroy", UhidDestroy, "0E 01 02"},
    {"expand_notifications", [] { return OfType(5); }, "05"},
    {"expand_settings", [] { return OfType(6); }, "06"},
    {"collapse_panels", [] { return OfType(7); }, "07"},
    {"get_clipboard", [] { return OfType(8); }, "08"},
    {"rotate", [] { return OfType(11); }, "0B"},
};

}  // namespace

class ControlWireTest : public testing::TestWithParam<WireCase> {};

TEST_P(ControlWireTest, SerialisesByteExactAndThePhoneFramesItWhole) {
    const WireCase& c = GetParam();
    const Bytes wire = Serialize(*c.make());
    EXPECT_EQ(phonepeer::Hex(wire), phonepeer::Hex(HexBytes(c.hex)));
    // The phone's reader, written independently, frames exactly this message.
    EXPECT_EQ(phonepeer::ControlMessageSize(wire.data(), wire.size()), static_cast<long>(wire.size()));
    // A one-byte message is left out, since cutting it would leave nothing to frame.
    if (wire.size() > 1) {
        EXPECT_EQ(phonepeer::ControlMessageSize(wire.data(), wire.size() - 1), 0) << "a cut message is incomplete";
    }
}

// The names become part of the test names, where GoogleTest takes only letters, digits and
// underscores and wants no duplicates; new table entries must keep to that.
INSTANTIATE_TEST_SUITE_P(Messages, ControlWireTest, testing::ValuesIn(kWireCases),
                         [](const testing::TestParamInfo<WireCase>& i) { return std::string(i.param.name); });

TEST(ControlWire, KeyboardUhidCreateWithEmptyNameAnd63ByteDescriptor) {
    InjectUHIDCreate m;
    m.id = 1;
    m.reportDesc.assign(63, 0x55);
    m.reportDescSize = 63;
    const Bytes wire = Serialize(m);
    // Type 1, id 2, name length 1, descriptor length 2 and 63 descriptor bytes make 69. The empty
    // name still sends its length of 0.
    ASSERT_EQ(wire.size(), 69u);
    EXPECT_EQ(phonepeer::Hex(Bytes(wire.begin(), wire.begin() + 6)), "0C 00 01 00 00 3F");
    EXPECT_EQ(wire.back(), 0x55);
}

TEST(ControlWire, UhidCreateNeverReadsPastTheGivenDescriptor) {
    InjectUHIDCreate m;
    m.id = 1;
    m.reportDesc.assign(4, 1);
    m.reportDescSize = 200;  // claims more than it holds
    const Bytes wire = Serialize(m);
    // The length field must say 4 as well. With 200 there, the phone would take the messages that
    // follow for descriptor bytes.
    EXPECT_EQ(wire.size(), 6u + 4u);
    EXPECT_EQ(wire[4], 0x00);
    EXPECT_EQ(wire[5], 0x04);
}

TEST(ControlWire, UhidNameIsCutTo127BytesOnACharacterBoundary) {
    InjectUHIDCreate m;
    m.name = std::string(126, 'a') + "\xE4\xBD\xA0";  // the character would end at byte 129
    const Bytes wire = Serialize(m);
    // A plain cut at 127 would keep one byte of the three-byte character, so the name falls back
    // to 126.
    EXPECT_EQ(wire[3], 126);
    EXPECT_EQ(wire.size(), 6u + 126u);
}

TEST(ControlWire, TypesAbove14SerialiseToNothing) {
    // The low byte of 0x10000 is 0, so a type narrowed to one byte before the check would pass as
    // a key message.
    for (uint32_t type : {15u, 16u, 255u, 0x10000u}) EXPECT_EQ(Serialize(*OfType(type)).size(), 0u) << type;
}

TEST(ControlWire, ClipboardTextIsCutToTheBufferOnACharacterBoundary) {
    struct Case {
        std::string text;
        size_t expectedLength;
    };
    const std::string exact(kClipboardTextMax, 'x');
    // Three-byte characters from offset 262128: the one that starts there would end past the limit.
    const std::string split = std::string(kClipboardTextMax - 2, 'x') + "\xE4\xBD\xA0";
    // The limit is 262130, so the last byte kept is at offset 262129, while the split character
    // reaches 262130 and is dropped whole.
    const Case cases[] = {
        {exact, static_cast<size_t>(kClipboardTextMax)},
        {exact + "y", static_cast<size_t>(kClipboardTextMax)},
        {split, static_cast<size_t>(kClipboardTextMax - 2)},
        {"", 0},
    };
    for (const Case& c : cases) {
        InjectSetClipBoard m;
        m.text = c.text;
        const Bytes wire = Serialize(m);
        // Type 1, sequence 8, paste flag 1 and text length 4 make the 14 bytes before the text.
        ASSERT_EQ(wire.size(), 14 + c.expectedLength);
        // Must hold the length after the cut, or the phone would wait for text that never comes.
        const uint32_t n = (uint32_t{wire[10]} << 24) | (uint32_t{wire[11]} << 16) | (uint32_t{wire[12]} << 8) | wire[13];
        EXPECT_EQ(n, c.expectedLength);
        EXPECT_LE(wire.size(), static_cast<size_t>(kControlMsgMaxSize));
    }
}

TEST(ControlWire, Utf8CutLength) {
    struct Case {
        std::string text;
        size_t max;
        size_t expected;
    };
    const std::string ascii301(301, 'a');
    // 298 ASCII bytes, then a 3-byte character at 298..300: byte 300 continues it.
    const std::string split301 = std::string(298, 'a') + "\xE4\xBD\xA0";
    // A text within the limit stays whole. With a limit of 2 not even the first character fits,
    // which leaves 0; in the last case three bytes remain after "a" for a character of four.
    const Case cases[] = {
        {"", 300, 0},
        {"abc", 300, 3},
        {ascii301, 300, 300},
        {split301, 300, 298},
        {"\xE4\xBD\xA0", 3, 3},
        {"\xE4\xBD\xA0", 2, 0},
        {"a\xF0\x9F\x98\x80", 4, 1},  // a four-byte character is not split either
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8CutLength(c.text.c_str(), c.max), c.expected) << c.text.size();
    // The text form stops at the first zero byte.
    EXPECT_EQ(Utf8CutLength("ab\0cd", 10), 2u);

    InjectText t;
    t.text = split301;
    // The text message applies the same cut: 301 bytes shrink to 298, after one type byte and four
    // length bytes.
    EXPECT_EQ(Serialize(t).size(), 5u + 298u);
}

TEST(ControlWire, FloatToU16Fixed) {
    struct Case {
        float in;
        uint16_t out;
    };
    // The value is scaled by 65536 and cut to an integer: 0.5 gives 0x8000, 0.99999 gives 65535.
    // 1.0 would give 65536, one more than 16 bits hold, so it is capped at 0xFFFF; negative input
    // gives 0.
    const Case cases[] = {{1.0f, 0xFFFF}, {0.5f, 0x8000}, {0.0f, 0},          {0.25f, 0x4000},
                          {2.0f, 0xFFFF}, {-1.0f, 0},      {0.99999f, 0xFFFF}, {1.0f / 65536.0f, 1}};
    for (const Case& c : cases) EXPECT_EQ(FloatToU16Fixed(c.in), c.out) << c.in;
}

TEST(ControlWire, BigEndianWriters) {
    uint8_t b[12] = {};
    WriteU16BE(b, 0xABCD);
    // Starts right behind the first two bytes, so a writer that touched more or fewer bytes than
    // its width would spoil the six compared below.
    WriteU32BE(b + 2, 0x01020304);
    EXPECT_EQ(phonepeer::Hex(Bytes(b, b + 6)), "AB CD 01 02 03 04");
    WriteU64BE(b, 0x1122334455667788ull);
    EXPECT_EQ(phonepeer::Hex(Bytes(b, b + 8)), "11 22 33 44 55 66 77 88");
}
