/*
 * Wide paths become UTF-8 through PathToNative and go to POSIX calls or to std::filesystem with an
 * error_code, so failures come back as false or -1. Copy and move share Transfer, which expands
 * the source, picks a target for each item and passes the pair to CopyItem or MoveItem; deletion
 * combines the same expansion with RemoveItem. One failed item makes the result false but does not
 * stop the rest. The text readers decode UTF-16LE block by block, or GBK in one piece.
 */
#include "foundation/utility/FileUtil.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/utility/PathUtil.h"
#include "platform/UniqueFd.h"

namespace fs = std::filesystem;

namespace {

bool StatPath(const std::wstring& path, struct stat& st) {
    return !path.empty() && stat(PathToNative(path).c_str(), &st) == 0;
}

bool CanOpen(const std::wstring& path, int flags) {
    if (path.empty()) return false;
    // Really opening the path lets the kernel weigh permissions and read-only mounts. O_NONBLOCK
    // keeps a pipe without a peer from blocking the call. A folder can open for reading but not
    // with O_RDWR.
    UniqueFd fd(open(PathToNative(path).c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return fd.ok();
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The items a "from" text stands for: itself, or the matches of a wildcard
// in its last element.
std::vector<fs::path> ExpandSources(const std::wstring& from) {
    fs::path p(PathToNative(from));
    std::string leaf = p.filename().string();
    std::vector<fs::path> items;
    if (!HasWildcard(leaf)) {
        std::error_code ec;
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec) items.push_back(p);
        return items;
    }
    fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    std::error_code ec;
    // The matches are collected before anything is changed, so copying or deleting cannot disturb
    // the iteration. A folder that cannot be read gives an empty list, which the callers report as
    // failure.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // FNM_PERIOD makes a leading dot match a literal dot alone: "*.txt" passes over
        // ".old.txt".
        if (fnmatch(leaf.c_str(), name.c_str(), FNM_PERIOD) == 0) items.push_back(it->path());
    }
    return items;
}

// Unlike PathExists this sees dangling links, and a status error other than "not found" counts as
// existing.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// "name (2).ext", "name (3).ext", ... in the target's folder.
fs::path FreeName(const fs::path& target) {
    // The number goes before the last extension: "a.tar.gz" becomes "a.tar (2).gz", or "a.tar
    // (3).gz" if that is taken too.
    fs::path dir = target.parent_path();
    std::string stem = target.stem().string();
    std::string ext = target.extension().string();
    for (int n = 2;; ++n) {
        fs::path candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!Exists(candidate)) return candidate;
    }
}

fs::path TargetFor(const fs::path& source, const fs::path& to, bool intoFolder, bool rename) {
    fs::path target = intoFolder ? to / source.filename() : to;
    if (rename && Exists(target)) target = FreeName(target);
    return target;
}

bool RemoveItem(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);  // removes links themselves, never their targets
    return !ec && !Exists(p);
}

bool CopyItem(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(source, ec);
    if (ec) return false;
    if (fs::is_directory(st)) {
        // fs::copy makes just the last level, so missing parents are created first. An existing
        // folder is merged into: files of the same name are overwritten, others stay.
        fs::create_directories(target, ec);
        if (ec) return false;
        fs::copy(source, target,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks,
                 ec);
        return !ec;
    }
    if (fs::is_symlink(st)) {
        // copy_symlink fails when the name is taken, so the old entry goes first.
        if (Exists(target)) RemoveItem(target);
        fs::copy_symlink(source, target, ec);
        return !ec;
    }
    if (fs::is_directory(fs::symlink_status(target, ec))) return false;
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

bool MoveItem(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::rename(source, target, ec);
    if (!ec) return true;
    // Across file systems, or a folder onto a non-empty folder: copy, then delete.
    if (ec != std::errc::cross_device_link && ec != std::errc::directory_not_empty && ec != std::errc::file_exists)
        return false;
    // A failed copy returns before the source is removed, though part of the target may exist by
    // then.
    if (!CopyItem(source, target)) return false;
    return RemoveItem(source);
}

template <class Op>
bool Transfer(const std::wstring& from, const std::wstring& to, bool rename, Op op) {
    if (from.empty() || to.empty()) return false;
    std::vector<fs::path> items = ExpandSources(from);
    if (items.empty()) return false;
    fs::path dest(PathToNative(to));
    std::error_code ec;
    bool intoFolder = fs::is_directory(fs::status(dest, ec));
    // The number of matches shapes a missing destination: "*.txt" with one match to "out" gives a
    // file "out", with two it gives a folder "out" holding both.
    if (!intoFolder && items.size() > 1) {
        // Several items go into a folder that is made for them.
        fs::create_directories(dest, ec);
        if (ec) return false;
        intoFolder = true;
    }
    bool ok = true;
    for (const fs::path& item : items) {
        fs::path target = TargetFor(item, dest, intoFolder, rename);
        // This compares the files, not the texts, so another spelling of the same path is caught
        // before op runs. With rename the target is already a free name, so copying "a.txt" into
        // its own folder gives "a (2).txt" instead of failing here.
        if (fs::equivalent(item, target, ec)) {
            ok = false;  // onto itself
            continue;
        }
        if (!op(item, target)) ok = false;
    }
    return ok;
}

// Appends UTF-16LE code units as wide characters, pairing surrogates across
// calls through pendingHigh.
void AppendUtf16(std::wstring& text, const uint16_t* units, size_t count, uint16_t& pendingHigh) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t u = units[i];
        if (pendingHigh) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which needs the 32-bit
                // wchar_t of Linux.
                text += static_cast<wchar_t>(0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
                pendingHigh = 0;
                continue;
            }
            text += static_cast<wchar_t>(0xFFFD);
            pendingHigh = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) pendingHigh = u;
        else if (u >= 0xDC00 && u <= 0xDFFF) text += static_cast<wchar_t>(0xFFFD);
        else text += static_cast<wchar_t>(u);
    }
}

bool ReadAll(const std::wstring& path, std::string& bytes) {
    UniqueFd fd(open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return false;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    bytes.clear();
    char buf[65536];
    for (;;) {
        // Reading to the end instead of trusting st_size also serves files that report a size of
        // 0, such as those in /proc.
        ssize_t n = read(fd.get(), buf, sizeof(buf));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(buf, static_cast<size_t>(n));
    }
}

// Code page 936 to wide text with a converter of our own: the process-wide
// locale stays untouched. Bytes that are not GBK become U+FFFD.
bool GbkToWide(const std::string& in, std::wstring& out) {
    iconv_t cd = iconv_open("WCHAR_T", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    std::vector<wchar_t> chunk(4096);
    while (srcLeft > 0) {
        char* dst = reinterpret_cast<char*>(chunk.data());
        size_t dstLeft = chunk.size() * sizeof(wchar_t);
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(chunk.data(), (chunk.size() * sizeof(wchar_t) - dstLeft) / sizeof(wchar_t));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ or a sequence cut off at the end: skip one byte.
            out += static_cast<wchar_t>(0xFFFD);
            // src stands at the start of the bad sequence, so skipping one byte makes progress: 41
            // FF 42 gives "A", U+FFFD, "B".
            ++src;
            --srcLeft;
        }
    }
    iconv_close(cd);
    return true;
}

}  // namespace

bool PathExists(const std::wstring& path) {
    struct stat st;
    return StatPath(path, st);
}

bool PathIsDir(const std::wstring& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool FileExists(const std::wstring& path) {
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool FileCanRead(const std::wstring& path) { return CanOpen(path, O_RDONLY); }

bool FileCanWrite(const std::wstring& path) { return CanOpen(path, O_RDWR); }

// Tests the permission bits, not the caller's rights: 0444 is read-only even for root. A missing
// path gives false.
bool FileIsReadOnly(const std::wstring& path) {
    struct stat st;
    return StatPath(path, st) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int64_t FileGetSize(const wchar_t* path) {
    if (!path || !*path) return -1;
    // The file must open for reading, so an unreadable one gives -1 although stat could tell its
    // size. An empty file gives 0.
    UniqueFd fd(open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.ok()) return -1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileCopy(const std::wstring& from, const std::wstring& to, bool renameOnCollision) {
    return Transfer(from, to, renameOnCollision, CopyItem);
}

bool FileMove(const std::wstring& from, const std::wstring& to, bool renameOnCollision) {
    return Transfer(from, to, renameOnCollision, MoveItem);
}

bool FileDelete(const std::wstring& path) {
    if (path.empty()) return false;
    std::vector<fs::path> items = ExpandSources(path);
    if (items.empty()) return false;
    bool ok = true;
    for (const fs::path& item : items)
        if (!RemoveItem(item)) ok = false;
    return ok;
}

bool FileWriteBytes(const std::wstring& path, const void* bytes, uint32_t size) {
    if (path.empty() || !bytes || size == 0) return false;
    UniqueFd fd(open(PathToNative(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.ok()) return false;
    const char* p = static_cast<const char*>(bytes);
    uint32_t written = 0;
    // write may take less than asked: if 65536 of 100000 bytes go out, the next round sends the
    // other 34464. A return of 0 counts as failure, which avoids an endless loop.
    while (written < size) {
        ssize_t n = write(fd.get(), p + written, size - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<uint32_t>(n);
    }
    return true;
}

bool FileReadText(const std::wstring& path, std::wstring& text) {
    text.clear();
    UniqueFd fd(open(PathToNative(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return false;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t total = 0;
    uint16_t pendingHigh = 0;
    bool ok = size == 0;
    while (!ok) {
        uint16_t units[260] = {};  // 520 bytes, at most 518 filled: always ends with a zero
        // 518 bytes are 259 units, so a surrogate pair can straddle two blocks; pendingHigh
        // carries its first half over.
        ssize_t n = read(fd.get(), units, 518);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t count = 0;
        while (count < 260 && units[count] != 0) ++count;
        AppendUtf16(text, units, count, pendingHigh);
        // Bytes after a zero character count too, or total would stay below size for a file that
        // holds one.
        total += static_cast<uint64_t>(n);
        if (total >= size) ok = true;
    }
    if (pendingHigh) text += static_cast<wchar_t>(0xFFFD);
    if (!ok) text.clear();
    return ok;
}

bool FileReadLocaleText(const std::wstring& path, wchar_t* buffer, uint64_t bufferBytes) {
    if (path.empty() || !buffer) return false;
    std::string bytes;
    if (!ReadAll(path, bytes)) return false;
    if (bytes.size() >= bufferBytes) return false;
    std::wstring text;
    if (!GbkToWide(bytes, text)) return false;
    // The test above counts file bytes, this one wide characters: with bufferBytes 600, 200
    // two-byte characters (400 bytes) pass there but need 200 * 4 = 800 here. A failed call leaves
    // buffer untouched.
    if (text.size() * sizeof(wchar_t) > bufferBytes) return false;
    std::copy(text.begin(), text.end(), buffer);
    return true;
}

bool FileReadLocaleString(const std::wstring& path, std::wstring& text) {
    text.clear();
    if (path.empty()) return false;
    std::string bytes;
    if (!ReadAll(path, bytes)) return false;
    return GbkToWide(bytes, text);
}
