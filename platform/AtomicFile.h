#pragma once
// Whole-file reads and crash-safe, process-safe rewrites of small files
// (config.ini, the registry store, autostart entries).
#include <sys/types.h>

#include <cstddef>

#include <functional>
#include <string>

namespace AtomicFile {

// The largest state file read (config.ini, profile.json, the registry store,
// an autostart entry): real ones hold a few KB. Anything bigger is no file of
// ours, and reading it would stall the program (a 50 MB config.ini is read
// again for every setting written).
inline constexpr size_t kMaxStateFileBytes = 1024 * 1024;

// Reads the whole file; false with errno in *error (ENOENT for a missing
// file; EINVAL for a FIFO, socket or device, which is not waited for; EISDIR;
// EFBIG above maxBytes). Any thread.
bool ReadAll(const std::string& path, std::string& out, int* error = nullptr,
             size_t maxBytes = kMaxStateFileBytes);

enum class Edit {
    Write,  // replace the file with the new bytes
    Keep,   // nothing to change: success without touching the file
    Abort,  // give up: the file stays as it was
};

// Read-modify-write under an exclusive flock of the file's folder (so two
// threads or processes updating the same file serialise and none loses the
// other's change). edit gets the current bytes (null when the file does not
// exist) and fills next. A file that ReadAll would refuse is not replaced
// (its errno is returned). Write goes to a temporary file in the same folder,
// renamed over the file, keeping its permissions; a
// symbolic link is followed and its target replaced. A file without any write
// permission is not replaced (EACCES). Returns 0, or an errno value (EINVAL
// for Abort). Any thread.
int Update(const std::string& path, const std::function<Edit(const std::string* current, std::string& next)>& edit);

// Writes the whole file (Update that always writes).
int Replace(const std::string& path, const std::string& bytes);

// Removes the file under the same folder lock; a missing file is success.
int Remove(const std::string& path);

// Writes a new file as a whole: fill writes the bytes into a temporary file
// in the same folder (returning 0 or an errno value), which is then renamed
// over path, so a reader sees the old file or the whole new one. The
// temporary file is made with mode (less the umask; exactly mode with
// exactMode); dataSync flushes its bytes before the rename. No lock is taken:
// the caller serialises writers of the same file. Temporary files of the same
// file left by writers that died mid-save are removed first. Returns 0, or an
// errno value with the temporary file gone. Any thread.
int WriteThroughTemp(const std::string& path, mode_t mode, bool exactMode, bool dataSync,
                     const std::function<int(int fd)>& fill);

}  // namespace AtomicFile
