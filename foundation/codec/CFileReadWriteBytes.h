#pragma once
// Reads a whole file into memory and writes bytes to a file.
// Not locked: an object belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CFileReadWriteBytes {
public:
    CFileReadWriteBytes() = default;
    virtual ~CFileReadWriteBytes() = default;
    CFileReadWriteBytes(const CFileReadWriteBytes&) = delete;
    CFileReadWriteBytes& operator=(const CFileReadWriteBytes&) = delete;

    // The file's bytes followed by one zero byte; null on failure (also for
    // files of 2 GiB or more). The same path again returns the content held;
    // another path is read anew, which invalidates the earlier pointer.
    const char* ReadBytes(const std::wstring& path);
    int32_t GetSize() const { return m_size; }
    // Creates the file anew, or appends; written in blocks of 4096 bytes.
    bool WriteBytes(const std::wstring& path, const void* data, size_t count, bool append);
    bool WriteBytes(const std::wstring& path, const std::string& data, bool append);
    // Size and written count back to 0; the next ReadBytes reads again.
    virtual void Reset();

    const std::wstring& GetWritePath() const { return m_path; }
    uint64_t GetWritten() const { return m_written; }

private:
    std::wstring m_path;
    std::unique_ptr<char[]> m_content;
    int32_t m_size = 0;
    uint64_t m_written = 0;
    std::wstring m_readPath;  // the file m_content came from
};
