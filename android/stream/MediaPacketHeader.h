#pragma once
// Wire formats of a phone's video and audio connections: the stream headers
// and the 12-byte header in front of every media packet, with the limits that
// keep a broken or hostile peer from making the PC allocate without bound.
// Stateless; any thread.
#include <cstddef>
#include <cstdint>
#include <functional>

struct AVPacket;

// The 12 bytes in front of every packet on both roads: presentation time and
// flags (u64), payload size (u32), big-endian.
struct MediaPacketHeader {
    static constexpr size_t kSize = 12;
    // scrcpy road, video: codec configuration (no presentation time) and key frame.
    static constexpr uint64_t kFlagConfig = 1ull << 63;
    static constexpr uint64_t kFlagKeyFrame = 1ull << 62;
    static constexpr uint64_t kPtsMask = kFlagKeyFrame - 1;
    // Companion road, video: configuration data prepended to the next packet.
    static constexpr uint64_t kCompanionConfig = ~0ull;

    uint64_t ptsAndFlags = 0;
    uint32_t size = 0;

    static MediaPacketHeader Parse(const uint8_t* bytes);
};

// Largest payloads accepted; a bigger size fails the stream.
inline constexpr uint32_t kMaxVideoPacketSize = 16u << 20;
inline constexpr uint32_t kMaxAudioPacketSize = 1u << 20;
// Most configuration headers merged into one companion packet.
inline constexpr int kMaxCompanionConfigChain = 64;
// Sound formats accepted from the companion app.
inline constexpr uint32_t kMinAudioRate = 8000;
inline constexpr uint32_t kMaxAudioRate = 192000;
inline constexpr int kMinAudioChannels = 1;
inline constexpr int kMaxAudioChannels = 8;

// First 76 bytes of the video connection on the USB road.
struct ScrcpyVideoHeader {
    static constexpr size_t kSize = 76;
    uint32_t codecId = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    static ScrcpyVideoHeader Parse(const uint8_t* bytes);
};

// First 68 bytes of the video connection on the Wi-Fi road (always H.264).
struct CompanionVideoHeader {
    static constexpr size_t kSize = 68;
    uint16_t width = 0;
    uint16_t height = 0;
    static CompanionVideoHeader Parse(const uint8_t* bytes);
};

// First 12 bytes of the audio connection on the Wi-Fi road: 's', one byte,
// the sample rate (u64, low 32 bits used), the channel count, one byte.
struct CompanionAudioHeader {
    static constexpr size_t kSize = 12;
    uint32_t sampleRate = 0;
    int channels = 0;
    // False for a header that does not begin with 's' or names a sound
    // format outside the accepted rates and channel counts.
    static bool Parse(const uint8_t* bytes, CompanionAudioHeader* out);
};

// Fills buffer with exactly length bytes from the connection; returns the
// bytes read (fewer when the peer closed) or a negative value on an error.
using RecvAllFn = std::function<int(void* buffer, int length)>;

// Reads one video packet into packet (blank on entry). scrcpyFlags: the USB
// road's flag bits; otherwise companion framing, where configuration headers
// merge into the next packet. False on a short read, an oversized or endless
// payload, or an allocation failure; the packet is then unreferenced.
bool ReadVideoPacket(const RecvAllFn& recvAll, AVPacket* packet, bool scrcpyFlags);
// Reads one audio packet (empty ones are skipped); false as above.
bool ReadAudioPacket(const RecvAllFn& recvAll, AVPacket* packet);
