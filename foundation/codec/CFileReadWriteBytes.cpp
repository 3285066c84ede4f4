/*
 * Loads whole files into an owned buffer and writes blocks of bytes to files. ReadBytes remembers
 * the content together with its path, and the returned pointer still belongs to the object: it is
 * good until a later read replaces the buffer or the object goes.
 */
#include "foundation/codec/CFileReadWriteBytes.h"

#include <cstdint>
#include <cstdio>

#include "foundation/utility/PathUtil.h"

namespace {

// Owns one C stream.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr OpenFile(const std::wstring& path, const char* mode) { return FilePtr(std::fopen(PathToNative(path).c_str(), mode)); }

}  // namespace

const char* CFileReadWriteBytes::ReadBytes(const std::wstring& path) {
    // A repeated read of the same path is answered from memory without looking at the disk; Reset
    // forgets the path and so forces a fresh read.
    if (m_content && path == m_readPath) return m_content.get();
    FilePtr file = OpenFile(path, "rbe");
    if (!file) return nullptr;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
    long length = std::ftell(file.get());
    // The upper limit keeps the length plus its extra zero byte within int32_t.
    if (length < 0 || length > INT32_MAX - 1 || std::fseek(file.get(), 0, SEEK_SET) != 0) return nullptr;
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(length) + 1]());
    size_t got = 0;
    while (got < static_cast<size_t>(length)) {
        size_t n = std::fread(buffer.get() + got, 1, static_cast<size_t>(length) - got, file.get());
        if (n == 0) {
            if (std::ferror(file.get())) return nullptr;
            break;  // the file shrank
        }
        got += n;
    }
    if (got != static_cast<size_t>(length)) return nullptr;
    // Members change only after a complete read, so a failed one leaves the previous content and
    // size in place.
    m_content = std::move(buffer);
    m_size = static_cast<int32_t>(length);
    m_readPath = path;
    return m_content.get();
}

bool CFileReadWriteBytes::WriteBytes(const std::wstring& path, const void* data, size_t count, bool append) {
    FilePtr file = OpenFile(path, append ? "a+be" : "w+be");
    if (!file) return false;
    // The file is already open here: without append, writing no data still creates it or empties
    // an existing one.
    if (!data || count == 0) return true;
    m_path = path;
    m_written += count;
    const char* p = static_cast<const char*>(data);
    for (size_t done = 0; done < count;) {
        size_t chunk = count - done < 4096 ? count - done : 4096;
        if (std::fwrite(p + done, 1, chunk, file.get()) != chunk) return false;
        done += chunk;
    }
    // A failing flush (disk full) is a failed write too.
    return std::fclose(file.release()) == 0;
}

bool CFileReadWriteBytes::WriteBytes(const std::wstring& path, const std::string& data, bool append) {
    return WriteBytes(path, data.data(), data.size(), append);
}

void CFileReadWriteBytes::Reset() {
    // The buffer itself is kept, so a pointer handed out earlier stays valid.
    m_size = 0;
    m_written = 0;
    m_readPath.clear();
}
