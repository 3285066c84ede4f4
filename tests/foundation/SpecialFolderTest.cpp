// Special folders from the XDG folders of a temporary home.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/window/CSysSpecialFolder.h"
#include "support/TempDir.h"

namespace {

TEST(SpecialFolderTest, FoldersComeFromTheXdgFoldersAndEndWithASlash) {
    testsupport::TempDir home("tovanel-home");
    // The folder variables have to be set before the array of cases is built, because its
    // initialisers already call the getters.
    testsupport::ScopedEnv h("HOME", home.str());
    testsupport::ScopedEnv data("XDG_DATA_HOME", home.str() + "/data");
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", home.str() + "/cfg");
    testsupport::ScopedEnv desk("XDG_DESKTOP_DIR", "");
    testsupport::ScopedEnv down("XDG_DOWNLOAD_DIR", "");
    // An ofstream creates the file but not its folder, so without this step the write would fail
    // without an error.
    std::filesystem::create_directories(home.path() / "cfg");
    // The stream is a temporary that ends with the statement, so the text is flushed and closed
    // before a getter can read it.
    std::ofstream(home.path() / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                            << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n"
                                                            << "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"
                                                            << "XDG_MUSIC_DIR=\"relative/ignored\"\n";
    const std::string homeText = home.str();
    // Widens byte by byte, which is right only while the temporary path is plain ASCII.
    const std::wstring h16(homeText.begin(), homeText.end());
    struct Case {
        std::wstring got;
        std::wstring expected;
    } cases[] = {
        {CSysSpecialFolder::GetCommonAppData(), h16 + L"/data/"},
        {CSysSpecialFolder::GetAppData(), h16 + L"/cfg/"},
        {CSysSpecialFolder::GetDesktop(), h16 + L"/桌面/"},
        {CSysSpecialFolder::GetDesktopDirectory(), h16 + L"/桌面/"},
        {CSysSpecialFolder::GetProfile(), h16 + L"/"},
        {CSysSpecialFolder::GetMyMusic(), h16 + L"/Music/"},  // an invalid entry falls back
        {CSysSpecialFolder::GetPersonal(), h16 + L"/Documents/"},
        {CSysSpecialFolder::GetStartup(), h16 + L"/cfg/autostart/"},
        {CSysSpecialFolder::GetWindows(), L""},
        {CSysSpecialFolder::GetFavorites(), L""},
        {CSysSpecialFolder::GetDownloads(), h16 + L"/下载"},  // as given: no slash added
    };
    // EXPECT rather than ASSERT, so one wrong folder does not hide the others; a failure prints
    // both texts but not which getter gave them.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
