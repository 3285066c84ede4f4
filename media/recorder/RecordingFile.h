#pragma once
// The output file of a recording as the muxer writes it: FFmpeg's I/O layer
// over a file of ours that keeps room on the disk for the muxer's trailer.
// Before each packet the muxer is given, room is made for that packet, for
// what the muxer still holds back and for the trailer (an AVI's index and
// frame counts, a WMV's or FLV's final length in their headers). When the
// disk has no such room the packet is refused before it reaches the muxer,
// and the file written so far can still be finished and say its real length.
//
// Used under the muxer's lock: set-up on the UI thread, packets on the encode
// threads, the trailer and Close on the last encode thread.
#include <cstdint>
#include <string>

#include "platform/ReservedFile.h"

extern "C" {
#include <libavformat/avio.h>
}

class RecordingFile {
public:
    RecordingFile() = default;
    ~RecordingFile() { Close(); }
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Creates or empties the file; 0 or a negative FFmpeg error code.
    int Open(const std::string& path);
    // What the muxer writes through; null before Open and after Close.
    AVIOContext* Io() const { return m_io; }
    // Before a packet of `bytes` goes to the muxer: 0, or AVERROR(ENOSPC)
    // when the disk could not take it and still the trailer.
    int MakeRoom(int64_t bytes);
    // After the muxer took a packet of `bytes`: what it did not write out yet
    // counts as held back.
    void PacketTaken(int64_t bytes, int64_t writtenBefore);
    // Where the muxer's output has come to (counting what is buffered).
    int64_t Written() const;
    // Writes out what is buffered, gives back the reserved room and closes;
    // 0 or a negative FFmpeg error code.
    int Close();

    // Room kept for the trailer: a fixed part and one index entry per packet.
    static constexpr int64_t kTrailerRoom = 16 * 1024;
    static constexpr int64_t kIndexEntryRoom = 16;
    // Room for the muxer's own framing of the next packets.
    static constexpr int64_t kFramingRoom = 16 * 1024;
    // Reserved ahead of need when the disk has it.
    static constexpr int64_t kReserveAhead = 1024 * 1024;

private:
    static int WritePacket(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    ReservedFile m_file;
    AVIOContext* m_io = nullptr;
    int64_t m_pos = 0;
    int64_t m_packets = 0;
    int64_t m_largestPacket = 0;
    int64_t m_heldBack = 0;
};
