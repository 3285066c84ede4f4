#include "media/recorder/RecordingFile.h"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {
constexpr int kIoBufferSize = 32768;
}  // namespace

int RecordingFile::Open(const std::string& path) {
    Close();
    const int err = m_file.Open(path);
    if (err != 0) return AVERROR(err);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer) m_io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WritePacket, &Seek);
    if (!m_io) {
        av_free(buffer);
        m_file.Close();
        return AVERROR(ENOMEM);
    }
    m_pos = 0;
    m_packets = 0;
    m_largestPacket = 0;
    m_heldBack = 0;
    return 0;
}

int RecordingFile::WritePacket(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<RecordingFile*>(opaque);
    const int err = self->m_file.WriteAt(self->m_pos, data, static_cast<size_t>(std::max(size, 0)));
    if (err != 0) return AVERROR(err);
    self->m_pos += size;
    return size;
}

int64_t RecordingFile::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<RecordingFile*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return self->m_file.End();
        case SEEK_SET: break;
        case SEEK_CUR: offset += self->m_pos; break;
        case SEEK_END: offset += self->m_file.End(); break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    self->m_pos = offset;
    return offset;
}

int64_t RecordingFile::Written() const { return m_io ? std::max(avio_tell(m_io), m_file.End()) : m_file.End(); }

int RecordingFile::MakeRoom(int64_t bytes) {
    if (!m_io) return AVERROR(EINVAL);
    ++m_packets;
    m_largestPacket = std::max(m_largestPacket, bytes);
    // A packet may come out together with those held back before it, and
    // the interleaving may hold a picture as large as the largest yet.
    const int64_t need = Written() + bytes + m_heldBack + m_largestPacket + kFramingRoom + kTrailerRoom +
                         kIndexEntryRoom * m_packets;
    const int err = m_file.Reserve(need, kReserveAhead);
    if (err == 0) return 0;
    --m_packets;
    return AVERROR(err);
}

void RecordingFile::PacketTaken(int64_t bytes, int64_t writtenBefore) {
    // Held back is what went in and did not come out; a muxer that writes a
    // whole fragment or an interleaved run at once brings it back to 0.
    m_heldBack = std::max<int64_t>(0, m_heldBack + bytes - (Written() - writtenBefore));
}

int RecordingFile::Close() {
    int result = 0;
    if (m_io) {
        avio_flush(m_io);
        if (m_io->error < 0) result = m_io->error;
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    const int err = m_file.Close();
    if (err != 0 && result == 0) result = AVERROR(err);
    return result;
}
