#pragma once
// A file written at offsets that keeps disk room reserved past its end, so
// that what must still be written at the end (an index, a header's final
// figures) fits even when the disk is full: the room is taken before the
// data that would fill the disk, not after. Where the file system cannot
// reserve room, every reservation succeeds and nothing is kept.
// Used by one thread at a time (its owner serialises).
#include <cstdint>
#include <string>

#include "platform/UniqueFd.h"

class ReservedFile {
public:
    ReservedFile() = default;
    ~ReservedFile() { Close(); }
    ReservedFile(const ReservedFile&) = delete;
    ReservedFile& operator=(const ReservedFile&) = delete;

    // Creates or empties the file (mode 0666 less the umask). 0 or an errno value.
    int Open(const std::string& path);
    bool IsOpen() const { return m_fd.ok(); }
    // Writes all of data at offset; 0 or an errno value.
    int WriteAt(int64_t offset, const void* data, size_t size);
    // The end of what was written.
    int64_t End() const { return m_end; }
    // Makes sure the first `bytes` bytes of the file have room on the disk,
    // reserving `ahead` more when the disk has it. 0, or ENOSPC (EDQUOT)
    // when the disk (the user's quota) lacks that room.
    int Reserve(int64_t bytes, int64_t ahead);
    // Gives back the room reserved past the end and closes; 0 or an errno value.
    int Close();

private:
    UniqueFd m_fd;
    int64_t m_end = 0;
    int64_t m_reserved = 0;
    bool m_canReserve = true;
};
