// The program's start-up tables as the main window relies on them: every
// custom class registered with its kind, and the named identifiers starting
// with the main window's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "MainDlgHarness.h"
#include "uikit/soui/SSkin.h"

namespace {

// Each name goes to both the window and the skin factory, and exactly one may answer, so a class
// registered as the wrong kind fails twice: once for the missing object and once for the
// unexpected one.
TEST(ClassTableTest, EveryCustomClassIsRegisteredAsItsKind) {
    // The result is dropped; the call is made for its effect and comes before the singleton is
    // fetched.
    mainwnd::Toolkit::Get();
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    const struct {
        const wchar_t* name;
        bool skin;
    } table[] = {{L"mclistviewex", false}, {L"header2", false},     {L"part", false},       {L"captionex", false},
                 {L"wkeWebkit", false},    {L"imgex", false},       {L"gifplayer", false},  {L"gif", true},
                 {L"ctrlcontrol", false},  {L"iconex", false},      {L"ctrlimgcore", false}, {L"realwnd2", false},
                 {L"paintBoard", false},   {L"ctrlblurwindow", false}};
    for (const auto& c : table) {
#if !TOVANEL_WITH_WEBVIEW
        if (std::wstring(c.name) == L"wkeWebkit") continue;  // the sanitizer build has no web engine
#endif
        const std::string name = WinUtil::UnicodeToUtf8(c.name);
        std::unique_ptr<SOUI::SWindow> window(app.CreateWindowByName(c.name));
        std::unique_ptr<SOUI::ISkinObj> skin(app.CreateSkinByName(c.name));
        // For "gif", the one skin in the table, this expects a null window and the next line a
        // skin; for "imgex" it is the other way round.
        EXPECT_EQ(window != nullptr, !c.skin) << name;
        EXPECT_EQ(skin != nullptr, c.skin) << name;
        if (window) {
            // A non-null window only proves that the name led to some class, so the window must
            // also report that same name as its own.
            EXPECT_EQ(std::wstring(window->GetObjectClass()), std::wstring(c.name)) << name;
        }
    }
}

TEST(ClassTableTest, NamedIdentifiersBeginWithTheMainWindowsLayout) {
    mainwnd::Toolkit::Get();
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    // Asserted rather than expected, because the next lines index the table. More than 5 leaves
    // room for the start marker and the five names below.
    ASSERT_GT(R::kNamedIdCount, 5);
    EXPECT_STREQ(R::kNamedIds[0].name, L"_name_start");
    // The marker sits one below the first real identifier, and the layout's names count up from
    // it: part_caption is 65535 + 1 and btn_usb 65535 + 5 = 65540.
    EXPECT_EQ(R::kNamedIds[0].id, 65535);
    const struct {
        const wchar_t* name;
        int id;
    } first[] = {{L"part_caption", 65536}, {L"btn_android", 65537}, {L"btn_ios", 65538},
                 {L"wnd_reconnect", 65539}, {L"btn_usb", 65540}};
    for (const auto& f : first) EXPECT_EQ(app.Name2ID(f.name), f.id) << WinUtil::UnicodeToUtf8(f.name);
    // The compiled constants must agree with the run-time lookup above; checking the first and
    // last of the five shows a shift in between.
    EXPECT_EQ(R::id::part_caption, 65536);
    EXPECT_EQ(R::id::btn_usb, 65540);
    // The elements the main window looks up by name all have identifiers.
    for (const wchar_t* name : {L"tab_home", L"do_loading", L"txt_loadtip", L"guide_install", L"wnd_flushtip",
                                L"wnd_showresult", L"txt_device", L"text_result", L"text_netinfo", L"text_ipaddress",
                                L"text_devicename", L"page_android", L"page_ios", L"page_usb", L"page_device",
                                L"tab_usb", L"wnd_usbhelp", L"btn_closecourse", L"btn_checkdevice",
                                L"btn_restoreitunes", L"link_installdev", L"btn_flush_ios", L"btn_installed"})
        EXPECT_GT(app.Name2ID(name), 65535) << WinUtil::UnicodeToUtf8(name);
}

}  // namespace
