// Crash-safe rewrites: a writer killed mid-save must not stand in the way of
// later saves, and what it left behind is cleared once nobody works on it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/UniqueFd.h"
#include "support/CiPolicy.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNoPidNamespace = 250;

// Runs body as the first process (pid 1) of a new pid namespace, as a program
// in a container or a sandbox runs; its exit code, or kNoPidNamespace when
// such a namespace cannot be made here.
int RunAsFirstProcessOfNewPidNamespace(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (unshare(CLONE_NEWPID) != 0) _exit(kNoPidNamespace);
        const pid_t first = fork();
        if (first < 0) _exit(kNoPidNamespace);
        if (first == 0) _exit(body());
        int status = 0;
        while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> TempFilesOf(const fs::path& folder, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string n = e.path().filename().string();
        if (n.rfind(name + ".~", 0) == 0) found.push_back(n);
    }
    return found;
}

void MakeOld(const fs::path& file) {
    const timespec hourAgo{::time(nullptr) - 3600, 0};
    const timespec times[2] = {hourAgo, hourAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

int WriteText(int fd, const std::string& text) {
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : EIO;
}

TEST(AtomicFileTest, AWriterKilledMidSaveDoesNotBlockTheNextRunWithTheSamePid) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "store").string();

    // The first run dies while its temporary file is half written.
    const int killed = RunAsFirstProcessOfNewPidNamespace([&] {
        AtomicFile::WriteThroughTemp(path, 0600, false, false, [](int fd) -> int {
            WriteText(fd, "half");
            _exit(9);
        });
        return 0;
    });
    if (killed == kNoPidNamespace) TOVANEL_SKIP_UNLESS_CI("pid namespaces cannot be made here");
    ASSERT_EQ(killed, 9);
    const auto left = TempFilesOf(dir.path(), "store");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(fs::exists(path));

    // The next run has the same pid and starts from the same state; its saves work.
    const int saved = RunAsFirstProcessOfNewPidNamespace([&] {
        for (int i = 0; i < 3; ++i) {
            const int rc = AtomicFile::WriteThroughTemp(path, 0600, false, false,
                                                        [&](int fd) { return WriteText(fd, "run " + std::to_string(i)); });
            if (rc != 0) return 100 + i;
        }
        return 0;
    });
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(testsupport::ReadBytes(path), "run 2");
}

TEST(AtomicFileTest, LeftoversOfDeadWritersAreSweptAndLiveOnesKept) {
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "config.ini";
    ASSERT_EQ(AtomicFile::Replace(path.string(), "a=1\n"), 0);

    // Left by writers that died: the names earlier versions and this one use.
    const fs::path deadOld = dir.path() / "config.ini.~1f.0.6b8b4567";
    const fs::path deadNew = dir.path() / "config.ini.~1.0123456789abcdef";
    // A writer at work right now holds a lock on its file, however old.
    const fs::path live = dir.path() / "config.ini.~2a.fedcba9876543210";
    // Died just now: might still be between creating and locking its file.
    const fs::path fresh = dir.path() / "config.ini.~3.00000000ffffffff";
    // Not ours, or not of this file.
    const fs::path others[] = {dir.path() / "config.ini.~backup", dir.path() / "config.ini.~1.2.3.4",
                               dir.path() / "config.ini.~1", dir.path() / "other.ini.~1.0123456789abcdef"};
    for (const fs::path& p : {deadOld, deadNew, live, fresh}) testsupport::WriteBytes(p, "partial");
    for (const fs::path& p : others) testsupport::WriteBytes(p, "keep");
    for (const fs::path& p : {deadOld, deadNew, live}) MakeOld(p);
    for (const fs::path& p : others) MakeOld(p);
    UniqueFd liveWriter(::open(live.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(liveWriter.ok());
    ASSERT_EQ(::flock(liveWriter.get(), LOCK_EX), 0);

    ASSERT_EQ(AtomicFile::Replace(path.string(), "a=2\n"), 0);
    EXPECT_EQ(testsupport::ReadBytes(path), "a=2\n");
    EXPECT_FALSE(fs::exists(deadOld));
    EXPECT_FALSE(fs::exists(deadNew));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(fresh));
    for (const fs::path& p : others) EXPECT_TRUE(fs::exists(p)) << p;

    // Once its writer is gone, the next save clears it too.
    ::close(liveWriter.release());
    ASSERT_EQ(AtomicFile::Replace(path.string(), "a=3\n"), 0);
    EXPECT_FALSE(fs::exists(live));
    EXPECT_TRUE(fs::exists(fresh));
    for (const fs::path& p : others) EXPECT_TRUE(fs::exists(p)) << p;
}

}  // namespace

// What stands where a state file belongs is read only when it can be one: a
// FIFO (never waited for), a device, a folder or a file far bigger than any
// real one are refused at once, and never replaced by an update.
TEST(AtomicFileTest, OnlyRegularFilesOfASaneSizeAreReadOrReplaced) {
    testsupport::TempDir dir;
    const fs::path fifo = dir.path() / "config.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir.path() / "profile.json";
    fs::create_symlink("/dev/zero", zero);
    const fs::path big = dir.path() / "registry.dat";
    {
        std::string chunk(1024 * 1024, 'x');
        testsupport::WriteBytes(big, chunk + "y");
    }
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);
    const fs::path fine = dir.path() / "autostart.desktop";
    testsupport::WriteBytes(fine, std::string(AtomicFile::kMaxStateFileBytes, 'z'));

    const struct {
        fs::path path;
        int error;
    } refused[] = {{fifo, EINVAL}, {zero, EINVAL}, {big, EFBIG}, {folder, EISDIR}};
    for (const auto& c : refused) {
        std::string bytes = "left over";
        int error = 0;
        EXPECT_FALSE(AtomicFile::ReadAll(c.path.string(), bytes, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        EXPECT_TRUE(bytes.empty()) << c.path;
        bool asked = false;
        EXPECT_EQ(AtomicFile::Update(c.path.string(),
                                     [&](const std::string*, std::string& next) {
                                         asked = true;
                                         next = "[PUBLIC]\r\n";
                                         return AtomicFile::Edit::Write;
                                     }),
                  c.error)
            << c.path;
        EXPECT_FALSE(asked) << c.path;
    }
    // Each kept its kind: nothing the user put there was replaced.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(zero));
    EXPECT_EQ(fs::file_size(big), 1024u * 1024u + 1u);

    // A file of the largest size is read whole; a smaller bound refuses it.
    std::string bytes;
    EXPECT_TRUE(AtomicFile::ReadAll(fine.string(), bytes));
    EXPECT_EQ(bytes.size(), AtomicFile::kMaxStateFileBytes);
    int error = 0;
    EXPECT_FALSE(AtomicFile::ReadAll(fine.string(), bytes, &error, 4096));
    EXPECT_EQ(error, EFBIG);
}
