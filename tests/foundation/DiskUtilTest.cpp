/*
 * Checks the disk helpers against the real file system: tests that need files build them below a
 * TempDir, call a helper with a wide path and then look at the outcome through std::filesystem,
 * stat or raw bytes. Free space is compared with statvfs, and because other programs change it
 * meanwhile, those comparisons are retried through WaitUntil. The mount table parser and the path
 * name helpers are tested with fixed texts. Out parameters are often filled with a marker first,
 * so that a value written, cleared or left alone can be told apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/utility/DiskUtil.h"
#include "foundation/utility/PathUtil.h"
#include "platform/Mounts.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WidePath;
using testsupport::WriteBytes;

TEST(DiskSpaceTest, MatchesStatvfsOfTheVolumeOnARealMount) {
    TempDir tmp;
    struct statvfs st;
    ASSERT_EQ(statvfs(tmp.path().c_str(), &st), 0);
    uint64_t freeBytes = 1, total = 1;
    // The old text must be gone after a success, so callers can reuse one error string.
    std::wstring error = L"old";
    // A path that does not exist yet is measured on the volume that would hold it.
    ASSERT_TRUE(GetDiskSpace(WidePath(tmp.path() / "not" / "yet.mp4"), &freeBytes, &total, error)) << error;
    EXPECT_EQ(error, L"");
    // The cast comes before the multiplication so that the product is formed in 64 bits whatever
    // the width of f_blocks.
    EXPECT_EQ(total, static_cast<uint64_t>(st.f_blocks) * st.f_frsize);
    // Other programs write and delete on the volume meanwhile: the figure must
    // lie (give or take a little) between the free space just before and just
    // after it, in one of a few tries should a large write or delete fall
    // right between them.
    uint64_t low = 0, high = 0;
    // 64 MiB of tolerance for writes and deletes that fall between the three measurements.
    const uint64_t slack = 64ull * 1024 * 1024;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        struct statvfs before, after;
        if (statvfs(tmp.path().c_str(), &before) != 0 ||
            !GetDiskSpace(WidePath(tmp.path() / "not" / "yet.mp4"), &freeBytes, &total, error) ||
            statvfs(tmp.path().c_str(), &after) != 0)
            return false;
        // f_bavail counts the blocks an ordinary user may fill; f_bfree would include the reserve
        // kept for root and give a larger figure.
        const uint64_t a = static_cast<uint64_t>(before.f_bavail) * before.f_frsize;
        const uint64_t b = static_cast<uint64_t>(after.f_bavail) * after.f_frsize;
        low = std::min(a, b);
        high = std::max(a, b);
        // The slack is added to the other side instead of subtracted from low: with less than 64
        // MiB free, an unsigned low - slack would wrap to a huge number and the check could not
        // pass.
        return freeBytes + slack >= low && freeBytes <= high + slack;
    })) << freeBytes << " not within " << low << ".." << high;
    EXPECT_LE(freeBytes, total);

    EXPECT_TRUE(HasEnoughDiskSpace(WidePath(tmp.path()), 0, 0));
    EXPECT_FALSE(HasEnoughDiskSpace(WidePath(tmp.path()), total, total));
    // UINT64_MAX + 2 is 1 in 64-bit arithmetic, so a plain sum of the two amounts would make this
    // request look tiny.
    EXPECT_FALSE(HasEnoughDiskSpace(WidePath(tmp.path()), UINT64_MAX, 2));  // no wrap-around
    float ratio = -1;
    ASSERT_TRUE(GetDiskFreeRatio(WidePath(tmp.path()), &ratio, error));
    EXPECT_GE(ratio, 0.0f);
    EXPECT_LE(ratio, 1.0f);
}

TEST(DiskSpaceTest, RejectsPathsThatAreNotAbsolute) {
    // On failure both figures become 0, so a caller that ignores the result sees no room instead
    // of the stale 7.
    uint64_t freeBytes = 7, total = 7;
    std::wstring error;
    EXPECT_FALSE(GetDiskSpace(L"x", &freeBytes, &total, error));
    EXPECT_EQ(error, L"Err:GetDiskSpace,路径非法,x");
    EXPECT_EQ(freeBytes, 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_FALSE(GetDiskSpace(L"", &freeBytes, &total, error));
    EXPECT_FALSE(HasEnoughDiskSpace(L"rel/path", 0, 0));
    float ratio = 5;
    EXPECT_FALSE(GetDiskFreeRatio(L"rel", &ratio, error));
    EXPECT_EQ(ratio, 0.0f);
}

TEST(DiskVolumesTest, MountTableParsingAndDriveTypes) {
    const std::string table =
        "proc /proc proc rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sr0 /media/cd iso9660 ro 0 0\n"
        "/dev/sdb1 /media/my\\040stick vfat rw 0 0\n"
        "srv:/x /mnt/nfs nfs4 rw 0 0\n"
        "/dev/sda2 / ext4 rw 0 0\n"
        "broken-line\n";
    std::vector<Mounts::Volume> v = Mounts::Parse(table);
    // Eight lines give five volumes: proc is left out, the second entry for "/" adds none, and the
    // line without fields is skipped.
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].root, "/");
    EXPECT_EQ(v[0].driveType, DRIVE_FIXED);
    EXPECT_EQ(v[1].driveType, DRIVE_RAMDISK);
    EXPECT_EQ(v[2].driveType, DRIVE_CDROM);
    // The table writes a blank in a mount point as octal \040; it is decoded, and the root gets a
    // closing slash.
    EXPECT_EQ(v[3].root, "/media/my stick/");
    EXPECT_EQ(v[3].driveType, DRIVE_REMOVABLE);
    EXPECT_EQ(v[4].driveType, DRIVE_REMOTE);
}

TEST(DiskVolumesTest, LargestDriveAndDriveList) {
    // The second argument is a drive type to leave out, which is why the comparison below skips
    // DRIVE_CDROM as well.
    std::wstring best = FindLargestDrive(false, DRIVE_CDROM);
    ASSERT_FALSE(best.empty());
    EXPECT_EQ(best.back(), L'/');
    // No volume has notably more room than the one chosen. Other programs
    // change the free space meanwhile: a few tries, each choosing afresh.
    std::string roomier;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        const std::wstring chosen = FindLargestDrive(false, DRIVE_CDROM);
        uint64_t bestFree = 0, total = 0;
        std::wstring error;
        if (chosen.empty() || !GetDiskSpace(chosen, &bestFree, &total, error)) return false;
        // Emptied on each try, so that the failure message names only volumes from the latest
        // comparison.
        roomier.clear();
        for (const Mounts::Volume& v : Mounts::List()) {
            struct statvfs st;
            if (v.driveType == DRIVE_CDROM || statvfs(v.root.c_str(), &st) != 0) continue;
            // Both sides are compared in whole MiB with 64 to spare: if the chosen drive has 10240
            // MiB free, another is reported from 10305 upwards.
            if ((static_cast<uint64_t>(st.f_bavail) * st.f_frsize) >> 20 > (bestFree >> 20) + 64) roomier += v.root + " ";
        }
        return roomier.empty();
    })) << "more room on " << roomier;
    EXPECT_FALSE(FindLargestDrive(true, DRIVE_CDROM).empty());

    wchar_t buffer[4096];
    ASSERT_EQ(GetLogicalDrivesAsUser(4096, buffer), 0u);
    EXPECT_EQ(std::wstring(buffer).back(), L'/');
    // Two units cannot hold the list. The call then returns an error code and leaves an empty
    // string, so the x marks are not taken for a drive.
    wchar_t tiny[2] = {L'x', L'x'};
    EXPECT_EQ(GetLogicalDrivesAsUser(2, tiny), 122u);
    EXPECT_EQ(tiny[0], L'\0');
}

TEST(DiskFoldersTest, MakeDirsInItsThreeStyles) {
    TempDir tmp;
    std::wstring root = WidePath(tmp.path());
    EXPECT_EQ(MakeDirs((root + L"/x/y/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "x" / "y"));
    // The marker would vanish if MakeDirs deleted and remade a folder that is already there.
    fs::path marker = tmp.path() / "x" / "y" / "m";
    WriteBytes(marker, "m");
    EXPECT_EQ(MakeDirs((root + L"/x/y").c_str()), 0);  // an existing folder is left alone
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(MakeDirs(nullptr), 22);
    // A plain file in the middle of a path: no folder can be made below it, so both helpers that
    // try must report failure.
    WriteBytes(tmp.path() / "file", "");
    EXPECT_EQ(MakeDirs((root + L"/file/sub").c_str()), -1);
    EXPECT_EQ(MakeDirsA((tmp.str() + "/a/b").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "a" / "b"));

    EXPECT_EQ(CreateFolderTree(root + L"/t1/t2"), 0);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "t1" / "t2"));
    // A relative path is refused before anything is made; otherwise the folder would turn up in
    // whatever directory the tests run from.
    EXPECT_EQ(CreateFolderTree(L"relative/never-made"), -1);
    EXPECT_FALSE(fs::exists("relative"));

    EXPECT_TRUE(CreatePathFolders(root + L"/c1/c2/c3"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "c1" / "c2" / "c3"));
    EXPECT_FALSE(CreatePathFolders(root + L"/file/c"));

    // The last name is taken as the file, so only the folders above it are made.
    EXPECT_EQ(EnsureFileFolder((root + L"/e1/e2/out.mp4").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "e1" / "e2"));
    EXPECT_FALSE(fs::exists(tmp.path() / "e1" / "e2" / "out.mp4"));

    // Counts the direct children of the temp folder with a new iterator on each call, since an
    // iterator is used up by one pass.
    auto entries = [&] { return std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()); };
    auto before = entries();
    EXPECT_TRUE(IsFolderWritable(root));
    EXPECT_EQ(entries(), before);  // the probe file is gone again
    EXPECT_FALSE(IsFolderWritable(root + L"/missing"));
    EXPECT_FALSE(IsFolderWritable(L""));
}

TEST(DiskFoldersTest, DeleteNeverFollowsLinksAndKeepsTreeWithoutRemoveFolders) {
    TempDir tmp;
    fs::path outside = tmp.path() / "outside";
    fs::create_directories(outside / "inner");
    WriteBytes(outside / "precious.txt", "P");
    WriteBytes(outside / "inner" / "deep.txt", "D");
    fs::path victim = tmp.path() / "victim";
    fs::create_directories(victim / "sub" / "subsub");
    WriteBytes(victim / "a.txt", "");
    WriteBytes(victim / "sub" / "b.log", "");
    WriteBytes(victim / "sub" / "subsub" / "c", "");
    // Two links lead out of the tree, one to a folder and one to a file. Deleting must remove the
    // links themselves and leave what they point to.
    fs::create_directory_symlink(outside, victim / "sub" / "link-to-outside");
    fs::create_symlink(outside / "precious.txt", victim / "file-link");

    // Files and links go at every depth, but the folders sub and subsub remain, and the result is
    // false because the victim folder still exists.
    EXPECT_FALSE(DeleteFolder(WidePath(victim).c_str(), false));  // sub-folders stay, so the folder does
    EXPECT_TRUE(fs::is_directory(victim / "sub" / "subsub"));
    EXPECT_FALSE(fs::exists(victim / "a.txt"));
    EXPECT_FALSE(fs::exists(victim / "sub" / "subsub" / "c"));
    // symlink_status looks at the link itself; plain exists follows it and would also say false
    // for a link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim / "sub" / "link-to-outside")));
    EXPECT_EQ(ReadBytes(outside / "precious.txt"), "P");
    EXPECT_EQ(ReadBytes(outside / "inner" / "deep.txt"), "D");

    EXPECT_TRUE(DeleteFolder(WidePath(victim).c_str(), true));
    EXPECT_FALSE(fs::exists(victim));
    EXPECT_EQ(ReadBytes(outside / "inner" / "deep.txt"), "D");

    // A pattern deletes only what it matches.
    fs::create_directories(victim);
    WriteBytes(victim / "1.log", "");
    WriteBytes(victim / "2.txt", "");
    EXPECT_TRUE(DeleteFolderContents(WidePath(victim / "*.log").c_str(), false));
    EXPECT_FALSE(fs::exists(victim / "1.log"));
    EXPECT_TRUE(fs::exists(victim / "2.txt"));
    // The last part of the path is the pattern, and the folder before it is where it applies.
    EXPECT_TRUE(DeleteFolderContents(WidePath(victim / "*.*").c_str(), false));
    EXPECT_FALSE(fs::exists(victim / "2.txt"));
}

TEST(DiskNamesTest, LastNameParentAndFolder) {
    struct Case {
        std::wstring path;
        bool ok;
        std::wstring name, parent;
    } cases[] = {
        {L"/a/b/", true, L"b", L"/a/"}, {L"/a/b", true, L"b", L"/a/"}, {L"/a", true, L"a", L"/"},
        {L"/", false, L"", L"?"},       {L"a", false, L"", L"?"},      {L"/a//", false, L"", L"?"},
        {L"", false, L"", L"?"},        {L"x/a\\b", true, L"a\\b", L"x/"},
    };
    // One closing slash is ignored, so "/a/b/" gives "b" and "/a/". "/a//" still ends in a slash
    // after that and has no last name. A backslash is an ordinary character. On failure the name
    // is emptied.
    for (const Case& c : cases) {
        std::wstring name = L"old", parent = L"?";
        EXPECT_EQ(GetLastPathName(c.path, name), c.ok) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(GetPathParent(c.path, parent), c.ok) << c.path;
        EXPECT_EQ(parent, c.parent) << c.path;  // unchanged on failure
    }
    EXPECT_EQ(GetPathFolder(L"/a/b/c.lnk"), L"/a/b");
    // The folder comes without a closing slash, except for the root, where the slash is the whole
    // path.
    EXPECT_EQ(GetPathFolder(L"/a"), L"/");
    EXPECT_EQ(GetPathFolder(L"/"), L"/");
}

TEST(DiskShortcutTest, WritesALauncherWorkingInItsOwnFolder) {
    TempDir tmp;
    fs::path link = tmp.path() / "links" / "Tovanel.desktop";
    // The links folder does not exist yet, so the call has to make it too.
    ASSERT_TRUE(CreateShortcut(WidePath(link), L"/opt/Tove app/tovanel", L"--start 100%", L"Mirror\nInjected=1",
                               L"/opt/tovanel/icon.png", 0));
    std::string text = ReadBytes(link);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Tovanel\n"), std::string::npos) << text;
    // The program path is quoted because of its blank, and the percent sign is doubled because a
    // single one starts a field code in an Exec line.
    EXPECT_NE(text.find("\nExec=\"/opt/Tove app/tovanel\" --start 100%%\n"), std::string::npos) << text;
    // The working folder is the one that holds the launcher, not the one that holds the program.
    EXPECT_NE(text.find("\nPath=" + (tmp.path() / "links").string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=/opt/tovanel/icon.png\n"), std::string::npos);
    EXPECT_NE(text.find("\nComment=Mirror\\nInjected=1\n"), std::string::npos);  // no new key smuggled in
    EXPECT_EQ(text.find("\nInjected=1"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(link.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    WriteBytes(tmp.path() / "blocker", "");
    EXPECT_FALSE(CreateShortcut(WidePath(tmp.path() / "blocker" / "x.desktop"), L"/bin/true", L"", L"", L"", 0));
}

}  // namespace
