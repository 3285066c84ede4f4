/*
 * Checks path handling on wide strings: the form of folder paths, splitting and renaming, and the
 * lookup of well-known folders. Some functions work on the text alone, while others ask the file
 * system whether a path is an existing folder, so those tests create real folders in a TempDir.
 * ScopedCwd and ScopedEnv change process-wide settings, and each is confined to a block so that
 * its change ends before the next check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/utility/PathUtil.h"
#include "support/TempDir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Brings native paths into the wide form the tested functions use, for building expected values.
std::wstring W(const std::filesystem::path& p) { return PathFromNative(p.string()); }

// Changes the current folder for the life of the object.
class ScopedCwd {
public:
    // The old folder is saved in the initialiser, before the body switches; the other way round it
    // would be lost.
    explicit ScopedCwd(const std::filesystem::path& dir) : m_old(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    // Runs at the end of the inner block, while the test's TempDir still exists, so the process
    // has left that folder before the TempDir is destroyed.
    ~ScopedCwd() { std::filesystem::current_path(m_old); }

private:
    std::filesystem::path m_old;
};

TEST(PathFormTest, FolderFormAndTrailingSeparators) {
    // formatDir is the path with a "/" added if it lacks one, and removeTrailing the path with one
    // "/" taken off. Empty stays empty in both, so it never turns into the root folder.
    struct Case {
        std::wstring in, formatDir, removeTrailing;
    } cases[] = {
        {L"/a/b", L"/a/b/", L"/a/b"},
        {L"/a/", L"/a/", L"/a"},
        {L"/a//", L"/a//", L"/a/"},  // only one separator goes
        {L"", L"", L""},
        {L"a\\b", L"a\\b/", L"a\\b"},  // "\" is a name character here
    };
    for (const Case& c : cases) {
        std::wstring f = c.in;
        PathFormatDir(f);
        EXPECT_EQ(f, c.formatDir) << c.in;
        std::wstring r = c.in;
        // The function changes its argument and also returns the result, so both are checked.
        EXPECT_EQ(PathRemoveTrailingSlash(r), c.removeTrailing) << c.in;
        EXPECT_EQ(r, c.removeTrailing);
    }
    std::wstring unc = L"\\\\srv\\share";
    PathNormalize(unc);
    EXPECT_EQ(unc, L"\\\\srv\\share");
    EXPECT_EQ(PathToSlash(L"/x/y"), L"/x/y");
}

TEST(PathFormTest, SameFolderIgnoresAsciiCaseAndOneTrailingSlash) {
    EXPECT_TRUE(PathIsSame(L"/Data/Out/", L"/data/out"));
    EXPECT_FALSE(PathIsSame(L"/data/a", L"/data/b"));
    // An empty path is the same as nothing, not even another empty path.
    EXPECT_FALSE(PathIsSame(L"", L""));
    EXPECT_FALSE(PathIsSame(L"/", L""));
    // Lower-cases and takes off just one of the two slashes.
    EXPECT_EQ(PathNormalizeCopy(L"/A/B//"), L"/a/b/");
}

TEST(PathPartsTest, SplitsFilesAndExistingFolders) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "a" / "b");
    std::wstring root = W(tmp.path());
    std::wstring drive, folder, name, ext, last, driveAndFolder;

    // c.txt is never created: a path that is no existing folder is split by its text alone. The
    // fifth output, last, is the name of the innermost folder.
    ASSERT_TRUE(PathSplit((root + L"/a/b/c.txt").c_str(), drive, folder, name, ext, last, driveAndFolder));
    EXPECT_EQ(drive, L"");
    EXPECT_EQ(folder, root + L"/a/b/");
    EXPECT_EQ(name, L"c");
    EXPECT_EQ(ext, L".txt");
    EXPECT_EQ(last, L"b");
    EXPECT_EQ(driveAndFolder, root + L"/a/b/");

    // An existing folder written without its "/" is a folder, not a file name.
    ASSERT_TRUE(PathSplit((root + L"/a/b").c_str(), drive, folder, name, ext, last, driveAndFolder));
    EXPECT_EQ(name, L"");
    EXPECT_EQ(ext, L"");
    EXPECT_EQ(last, L"b");
    EXPECT_EQ(driveAndFolder, root + L"/a/b/");

    // Relative paths are taken against the current folder, ".." resolved.
    {
        ScopedCwd cwd(tmp.path() / "a");
        // From folder a, "b/.." cancels out and leaves a/x.tar.gz. Only the last dot starts the
        // extension, so "x.tar" remains as the name.
        ASSERT_TRUE(PathSplit(L"b/../x.tar.gz", drive, folder, name, ext, last, driveAndFolder));
        EXPECT_EQ(driveAndFolder, root + L"/a/");
        EXPECT_EQ(name, L"x.tar");
        EXPECT_EQ(ext, L".gz");
        EXPECT_EQ(last, L"a");
    }
    EXPECT_FALSE(PathSplit(nullptr, drive, folder, name, ext, last, driveAndFolder));
    EXPECT_FALSE(PathSplit(L"", drive, folder, name, ext, last, driveAndFolder));

    EXPECT_EQ(PathChangeExt(root + L"/a/b.txt", L".mp4"), root + L"/a/b.mp4");
}

TEST(PathPartsTest, ExtensionNameAndParent) {
    TempDir tmp;
    std::wstring root = W(tmp.path());
    EXPECT_EQ(PathGetExt(L"/x/v.mp4"), L".mp4");
    EXPECT_EQ(PathGetExt(L"/x.d/v"), L"");  // a dot in a folder name is no extension
    EXPECT_EQ(PathGetExt(root), L"");       // an existing folder has none
    EXPECT_EQ(PathGetExt(L""), L"");

    EXPECT_EQ(PathGetFileName(L"/x/v.mp4", false), L"v.mp4");
    EXPECT_EQ(PathGetFileName(L"/x/v.mp4", true), L"v");
    // Unlike PathSplit, this keeps the trailing "/" with the last name.
    EXPECT_EQ(PathGetFileName(L"/x/y/", false), L"y/");
    EXPECT_EQ(PathGetFileName(L"v", true), L"v");

    EXPECT_EQ(PathGetParentDir(L"/a/b.txt"), L"/a/");
    EXPECT_EQ(PathGetParentDir(L"/"), L"/");
    EXPECT_EQ(PathGetParentDir(L"/b.txt"), L"/");
    EXPECT_EQ(PathGetParentDir(root), root);  // an existing folder is its own answer
    // Without a slash there is no parent to name, and the result is empty rather than the current
    // folder.
    EXPECT_EQ(PathGetParentDir(L"name"), L"");
}

TEST(PathPartsTest, AppendNameModes) {
    // Mode 0 puts the text before the name, 1 between name and extension, and 2 in both places.
    struct Case {
        int mode;
        std::wstring expected;
    } cases[] = {{0, L"/a/_xb.mp4"}, {1, L"/a/b_x.mp4"}, {2, L"/a/_xb_x.mp4"}};
    for (const Case& c : cases) {
        std::wstring out;
        EXPECT_TRUE(PathAppendName(L"/a/b.mp4", L"_x", c.mode, out));
        EXPECT_EQ(out, c.expected) << c.mode;
    }
    std::wstring out;
    EXPECT_TRUE(PathAppendName(L"/a/b/", L"_x", 1, out));  // trailing "/" dropped first
    EXPECT_EQ(out, L"/a/b_x");
    EXPECT_FALSE(PathAppendName(L"/a/b.mp4", L"_x", 3, out));
    // On an unknown mode the output holds an error message with the mode number, so a caller must
    // check the return value before using it as a path.
    EXPECT_EQ(out, L"PathAppendName->未知路径操作类型,3");
}

TEST(PathFoldersTest, ModuleCurrentTempAndDataFolders) {
    std::wstring module, dir;
    ASSERT_TRUE(GetModulePath(module));
    ASSERT_TRUE(GetModuleDir(dir));
    EXPECT_EQ(dir.back(), L'/');
    // rfind from position 0 is a starts-with test. With the next line it proves that dir is the
    // module's direct folder: nothing after it contains another "/".
    EXPECT_EQ(module.rfind(dir, 0), 0u);
    EXPECT_EQ(module.find(L'/', dir.size()), std::wstring::npos);

    TempDir tmp;
    std::wstring cwd;
    {
        ScopedCwd scoped(tmp.path());
        ASSERT_TRUE(GetCurrentDir(cwd));
    }
    // Compared with the canonical path, because the system reports the current folder with
    // symbolic links resolved.
    EXPECT_EQ(cwd, W(std::filesystem::canonical(tmp.path())) + L"/");

    {
        std::filesystem::create_directories(tmp.path() / "t");
        ScopedEnv env("TMPDIR", (tmp.path() / "t").string());
        EXPECT_EQ(GetSysTempDir(), W(std::filesystem::canonical(tmp.path() / "t")) + L"/");
    }
    {
        ScopedEnv env("TMPDIR", (tmp.path() / "missing").string());
        // A TMPDIR that does not exist gives an empty result, not some other folder, so callers
        // must handle empty.
        EXPECT_EQ(GetSysTempDir(), L"");
    }
    {
        ScopedEnv home("HOME", tmp.str());
        ScopedEnv data("XDG_DATA_HOME", "");
        EXPECT_EQ(GetLocalAppDataDir(), W(tmp.path()) + L"/.local/share/");
        // Set on top of the first override while HOME is still in place, which shows that
        // XDG_DATA_HOME wins over HOME.
        ScopedEnv data2("XDG_DATA_HOME", (tmp.path() / "xdg").string());
        EXPECT_EQ(GetLocalAppDataDir(), W(tmp.path()) + L"/xdg/");
    }
}

}  // namespace
