// Parsers of what the phone sends: device messages on the control socket,
// stream headers and the packet framing of the media connections.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "PhoneWire.h"
#include "android/control/DeviceMsg.h"
#include "android/stream/MediaPacketHeader.h"
#include "media/ffmpeg/FFmpegPtr.h"
#include "support/NetnsPair.h"
#include "support/TempDir.h"
#include "support/Waits.h"

using phonepeer::Bytes;

namespace {

// A connection that hands out bytes from memory, as RecvAll would: the bytes
// asked for, fewer when the peer "closed", -1 when told to fail.
class MemoryStream {
public:
    explicit MemoryStream(Bytes bytes) : m_bytes(std::move(bytes)) {}
    // The callable keeps a pointer to this object, so the stream must outlive it. The read
    // position lives in the object and not in the callable, so each new in.Fn() in the tests goes
    // on where the last one stopped.
    RecvAllFn Fn() {
        return [this](void* buffer, int length) {
            // A request past the end is cut to what is left: with 99 bytes left, asking for 100
            // gives 99, and the next call gives 0, which is how these tests play a peer that
            // closed.
            const size_t n = std::min<size_t>(static_cast<size_t>(length), m_bytes.size() - m_pos);
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
            m_pos += n;
            return static_cast<int>(n);
        };
    }
    // Lets a test prove how far a reader went, for instance that it refused a packet before
    // touching the payload.
    size_t Left() const { return m_bytes.size() - m_pos; }

private:
    Bytes m_bytes;
    // Never passes m_bytes.size(), since each read is clamped to the rest; the unsigned
    // subtractions above rely on that.
    size_t m_pos = 0;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// The parser's result has three meanings: a positive number is the length of the complete message,
// 0 means more bytes are needed, and -1 means the type is unknown, which is reported even when the
// type byte stands alone.
TEST(DeviceMsgParse, SizesOfEveryKnownTypeAndIncompleteOnes) {
    struct Case {
        const char* name;
        Bytes bytes;
        long expected;
        // Compared only when a whole message was parsed, as is text; in the rows expecting 0 or -1
        // both are mere fillers.
        uint32_t type;
        std::string text;
    };
    // The text is 7 bytes, 4 ASCII letters and one 3-byte UTF-8 character. With 5 bytes of type
    // and length in front, the whole message is 12 bytes.
    const Bytes clip = phonepeer::ClipboardMsg("copy\xE4\xBD\xA0");
    const Bytes ack = phonepeer::AckClipboardMsg(77);
    const Bytes hid = phonepeer::UhidOutputMsg(1, {0x02});
    // The 4 GiB row guards the length sum: 5 + 0xFFFFFFFF wraps to 4 in 32 bits, which would look
    // complete within the 6 bytes given. The expected 0 says the message is still incomplete.
    const Case cases[] = {
        {"clipboard", clip, 12, 0, "copy\xE4\xBD\xA0"},
        {"empty clipboard", phonepeer::ClipboardMsg(""), 5, 0, ""},
        {"clipboard header only", Bytes(clip.begin(), clip.begin() + 5), 0, 0, ""},
        {"clipboard 4 bytes", Bytes(clip.begin(), clip.begin() + 4), 0, 0, ""},
        {"clipboard one byte short", Bytes(clip.begin(), clip.end() - 1), 0, 0, ""},
        {"clipboard claims 4 GiB", Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0, 0, ""},
        {"ack", ack, 9, 1, ""},
        {"ack short", Bytes(ack.begin(), ack.end() - 1), 0, 0, ""},
        {"uhid output", hid, 6, 2, ""},
        {"uhid output short", Bytes(hid.begin(), hid.end() - 1), 0, 0, ""},
        {"nothing", Bytes{}, 0, 0, ""},
        {"unknown type 3", Bytes{3, 0, 0, 0, 0}, -1, 0, ""},
        {"unknown type 0xFF alone", Bytes{0xFF}, -1, 0, ""},
    };
    for (const Case& c : cases) {
        Android::DeviceMsg msg;
        const long got = Android::ParseDeviceMsg(c.bytes.data(), c.bytes.size(), &msg);
        EXPECT_EQ(got, c.expected) << c.name;
        if (got > 0) {
            EXPECT_EQ(msg.type, c.type) << c.name;
            EXPECT_EQ(msg.text, c.text) << c.name;
        }
    }
}

TEST(StreamHeaders, ScrcpyAndCompanionVideoHeaders) {
    const Bytes usb = phonepeer::ScrcpyVideoHeader("Pixel", phonepeer::kCodecH265, 1080, 2400);
    // Parse gets a bare pointer and no length, so the size has to be asserted before the call or a
    // short header would be read past its end.
    ASSERT_EQ(usb.size(), ScrcpyVideoHeader::kSize);
    const ScrcpyVideoHeader h = ScrcpyVideoHeader::Parse(usb.data());
    // The codec id is the ASCII text "h265" read with its first byte highest: 0x68, 0x32, 0x36,
    // 0x35.
    EXPECT_EQ(h.codecId, 0x68323635u);
    EXPECT_EQ(h.width, 1080u);
    EXPECT_EQ(h.height, 2400u);

    const Bytes wifi = phonepeer::CompanionVideoHeader("Pixel", 1920, 1080);
    ASSERT_EQ(wifi.size(), CompanionVideoHeader::kSize);
    const CompanionVideoHeader c = CompanionVideoHeader::Parse(wifi.data());
    EXPECT_EQ(c.width, 1920);
    EXPECT_EQ(c.height, 1080);
}

TEST(StreamHeaders, CompanionAudioHeaderChecksMagicRateAndChannels) {
    struct Case {
        Bytes bytes;
        bool ok;
        uint32_t rate;
        int channels;
    };
    // The rows sit on both sides of each limit: rates 8000 to 192000 and channel counts 1 to 8 are
    // accepted with the ends included, while 7999, 192001, 0 and 9 are refused.
    const Case cases[] = {
        {phonepeer::CompanionAudioHeader(48000, 2), true, 48000, 2},
        {phonepeer::CompanionAudioHeader(8000, 1), true, 8000, 1},
        {phonepeer::CompanionAudioHeader(192000, 8), true, 192000, 8},
        {phonepeer::CompanionAudioHeader(48000, 2, 'x'), false, 0, 0},
        {phonepeer::CompanionAudioHeader(7999, 2), false, 0, 0},
        {phonepeer::CompanionAudioHeader(192001, 2), false, 0, 0},
        {phonepeer::CompanionAudioHeader(48000, 0), false, 0, 0},
        {phonepeer::CompanionAudioHeader(48000, 9), false, 0, 0},
        // Only the low 32 bits of the rate count.
        {phonepeer::CompanionAudioHeader((1ull << 32) | 44100, 2), true, 44100, 2},
    };
    for (const Case& c : cases) {
        CompanionAudioHeader h;
        ASSERT_EQ(c.bytes.size(), CompanionAudioHeader::kSize);
        EXPECT_EQ(CompanionAudioHeader::Parse(c.bytes.data(), &h), c.ok) << phonepeer::Hex(c.bytes);
        // After a refusal the header's fields are not looked at, so the zeros in those rows
        // promise nothing about them.
        if (c.ok) {
            EXPECT_EQ(h.sampleRate, c.rate);
            EXPECT_EQ(h.channels, c.channels);
        }
    }
}

// With the last argument true, the top two bits of the first field are flags and the low 62 bits
// are the time. 0x4000000000001234 thus gives a key frame at 0x1234, and 0x3FFFFFFFFFFFFFFF is the
// largest time that sets neither flag.
TEST(VideoPacketFraming, ScrcpyFlagsGiveConfigAndKeyFrames) {
    MemoryStream in(Concat({phonepeer::Packet(0x8000000000000000ull, Bytes(5, 1)),
                            phonepeer::Packet(0x4000000000001234ull, Bytes(7, 2)),
                            phonepeer::Packet(99, Bytes{}),
                            phonepeer::Packet(0x3FFFFFFFFFFFFFFFull, Bytes(1, 3))}));
    media::AVPacketPtr p = media::MakePacket();

    ASSERT_TRUE(ReadVideoPacket(in.Fn(), p.get(), true));
    EXPECT_EQ(p->size, 5);
    // A configuration packet has no time of its own, so its pts must be the "no value" mark and
    // not 0, which would be a real time.
    EXPECT_EQ(p->pts, AV_NOPTS_VALUE);
    EXPECT_FALSE(p->flags & AV_PKT_FLAG_KEY);
    // Frees the payload and resets the fields, so the next checks see only what the next read
    // stored.
    av_packet_unref(p.get());

    ASSERT_TRUE(ReadVideoPacket(in.Fn(), p.get(), true));
    EXPECT_EQ(p->size, 7);
    EXPECT_EQ(p->pts, 0x1234);
    EXPECT_TRUE(p->flags & AV_PKT_FLAG_KEY);
    av_packet_unref(p.get());

    ASSERT_TRUE(ReadVideoPacket(in.Fn(), p.get(), true)) << "an empty packet is still a packet";
    EXPECT_EQ(p->size, 0);
    EXPECT_EQ(p->pts, 99);
    av_packet_unref(p.get());

    ASSERT_TRUE(ReadVideoPacket(in.Fn(), p.get(), true));
    EXPECT_EQ(p->pts, 0x3FFFFFFFFFFFFFFFll);
    av_packet_unref(p.get());

    EXPECT_FALSE(ReadVideoPacket(in.Fn(), p.get(), true)) << "end of stream";
}

TEST(VideoPacketFraming, CompanionConfigurationMergesIntoTheNextPacket) {
    // The two fills differ, so a part copied to the wrong offset shows up in the comparisons
    // below. The picture's values wrap at 256: byte 156 is 0 again.
    Bytes config(30), picture(1000);
    for (size_t i = 0; i < config.size(); ++i) config[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(100 + i);
    MemoryStream in(Concat({phonepeer::Packet(phonepeer::kCompanionConfig, Bytes(10, 0xAA)),
                            phonepeer::Packet(phonepeer::kCompanionConfig, config),
                            phonepeer::Packet(5000, picture), phonepeer::Packet(6000, Bytes(3, 9))}));
    media::AVPacketPtr p = media::MakePacket();
    // One call consumes three packets: two configurations and the picture behind them. The result
    // is 10 + 30 + 1000 = 1040 bytes in arrival order, so the parts start at 0, 10 and 40, and the
    // time is the picture's.
    ASSERT_TRUE(ReadVideoPacket(in.Fn(), p.get(), false));
    ASSERT_EQ(p->size, 1040);
    EXPECT_EQ(p->pts, 5000);
    EXPECT_EQ(p->data[0], 0xAA);
    EXPECT_EQ(0, std::memcmp(p->data + 10, config.data(), config.size()));
    EXPECT_EQ(0, std::memcmp(p->data + 40, picture.data(), picture.size()));
    av_packet_unref(p.get());
    // The merged configuration is used up by the first picture; if it were kept, this size would
    // be 43 and not 3.
    ASSERT_TRUE(ReadVideoPacket(in.Fn(), p.get(), false));
    EXPECT_EQ(p->size, 3);
    EXPECT_EQ(p->pts, 6000);
}

TEST(VideoPacketFraming, HostileSizesAndChainsFailTheStream) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool scrcpy;
    };
    Bytes chain;
    // One configuration packet more than the limit, with no picture behind them.
    for (int i = 0; i < kMaxCompanionConfigChain + 1; ++i) {
        const Bytes c = phonepeer::Packet(phonepeer::kCompanionConfig, Bytes(1, 0));
        chain.insert(chain.end(), c.begin(), c.end());
    }
    // Two configuration payloads of 10 MiB each add up past the cap.
    const Bytes bigMerge = Concat({phonepeer::PacketHeader(phonepeer::kCompanionConfig, 10u << 20), Bytes(10u << 20, 0),
                                   phonepeer::PacketHeader(1, 10u << 20)});
    // 0xFFFFFFF0 would be -16 in a signed 32-bit size. In the merge row each 10 MiB part fits
    // under the 16 MiB cap alone, and only the sum of 20 MiB breaks it. The 11 zero bytes are one
    // short of a full header.
    const Case cases[] = {
        {"size near 4 GiB", Concat({phonepeer::PacketHeader(1, 0xFFFFFFF0u), Bytes(64, 0)}), true},
        {"16 MiB + 1", Concat({phonepeer::PacketHeader(1, kMaxVideoPacketSize + 1), Bytes(64, 0)}), true},
        {"endless configuration chain", chain, false},
        {"merged packet past the cap", bigMerge, false},
        {"short header", Bytes(11, 0), true},
        {"short payload", Concat({phonepeer::PacketHeader(1, 100), Bytes(99, 0)}), true},
        {"short payload after configuration", Concat({phonepeer::Packet(phonepeer::kCompanionConfig, Bytes(4, 1)),
                                                      phonepeer::PacketHeader(1, 100)}), false},
    };
    for (const Case& c : cases) {
        MemoryStream in(c.bytes);
        media::AVPacketPtr p = media::MakePacket();
        EXPECT_FALSE(ReadVideoPacket(in.Fn(), p.get(), c.scrcpy)) << c.name;
        // Holds also where a configuration payload was read before the failure: no part of it may
        // stay in the packet, and the caller has nothing to release.
        EXPECT_EQ(p->size, 0) << c.name << ": the packet is left blank";
        EXPECT_EQ(p->buf, nullptr) << c.name;
    }
}

// Together with the "16 MiB + 1" row above, this fixes the cap as inclusive.
TEST(VideoPacketFraming, ExactlySixteenMiBIsAccepted) {
    MemoryStream in(phonepeer::Packet(7, Bytes(kMaxVideoPacketSize, 0x42)));
    media::AVPacketPtr p = media::MakePacket();
    ASSERT_TRUE(ReadVideoPacket(in.Fn(), p.get(), true));
    EXPECT_EQ(p->size, static_cast<int>(kMaxVideoPacketSize));
}

TEST(AudioPacketFraming, EmptyPacketsAreSkippedAndSizesCapped) {
    MemoryStream in(Concat({phonepeer::Packet(1, Bytes{}), phonepeer::Packet(2, Bytes{}),
                            phonepeer::Packet(0xC000000000000010ull, Bytes(8, 5)),
                            phonepeer::PacketHeader(3, kMaxAudioPacketSize + 1), Bytes(16, 0)}));
    media::AVPacketPtr p = media::MakePacket();
    // The first call passes over both empty packets and returns the third, unlike the video
    // reader, which hands an empty packet out.
    ASSERT_TRUE(ReadAudioPacket(in.Fn(), p.get()));
    EXPECT_EQ(p->size, 8);
    // Audio takes the first field as it is: no flag bits.
    EXPECT_EQ(static_cast<uint64_t>(p->pts), 0xC000000000000010ull);
    av_packet_unref(p.get());
    EXPECT_FALSE(ReadAudioPacket(in.Fn(), p.get())) << "1 MiB + 1 is refused";
    EXPECT_EQ(p->buf, nullptr);
    // The refusal rests on the header alone. The stream now stands at the start of the payload, so
    // another read would take payload bytes for a header.
    EXPECT_EQ(in.Left(), 16u) << "the oversized payload is not read";
}

// The readers' fuzz target over mutated connection bytes; in the ASan build any
// read outside the bytes given ends it with an error.
// A fixed number of runs; the time given only bounds a hang.
TEST(AndroidWireFuzz, ReadersSurviveMutatedInput) {
    // Runs as a child process, so a crash in a reader shows as a bad exit code and does not take
    // this test program down.
    auto r = testsupport::RunProcess({(testsupport::BinDir() / "android_wire_fuzz").string(), "-runs=100000"},
                                     testsupport::Ceiling(std::chrono::seconds(100)));
    // Both checks are needed: the exit code catches an abort, and the closing text catches a
    // program that ended with 0 without reporting its result.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("no crash"), std::string::npos) << r.output;
}
