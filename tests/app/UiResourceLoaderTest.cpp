// Start-up's resource side: the global UI-definition loaders and their
// providers, the toolkit's system resources, the class registrations and the
// language loader, over the program's real resources.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/resources/UiResNames.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "foundation/hooks/ThemeNames.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/TempDir.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/ThemeLoader.h"

namespace {

using namespace SOUI;

class UiResourceLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureQApplication();
        static bool installed = [] {
            CQtWindowBackend::Install();
            return true;
        }();
        (void)installed;
        SetThemeNames(L"default", L"");
        app = std::make_unique<SApplication>(L"LoaderTest");
    }
    void TearDown() override {
        SetThemeNames(L"default", L"");
        app.reset();
    }
    // The colorBkgnd of a style class, as the application resolves it.
    std::string StyleAttr(const wchar_t* cls, const char* attr) {
        return app->GetStyle(cls).attribute(attr).value();
    }
    std::unique_ptr<SApplication> app;
};

TEST_F(UiResourceLoaderTest, LoadRefusesBadNamesAndMissingDocumentsButKeepsItsProvider) {
    const int before = app->GetResProviderCount();
    {
        SSouiResourceLoader loader(SSouiResourceLoader::kSkin);
        const struct {
            const wchar_t* name;
        } refused[] = {{L"global_skin"}, {L"UIDEFGLOBAL:global_skin:x"}, {L":global_skin"}, {L"UIDEFGLOBAL:"},
                       {L"UIDEFGLOBAL:no_such_document"}};
        for (const auto& r : refused) {
            EXPECT_FALSE(loader.Load(kExeResRoot, r.name, SSouiResourceLoader::kModuleResources))
                << QString::fromWCharArray(r.name).toStdString();
            // The provider was made by the first call and stays in the list.
            ASSERT_NE(loader.GetResProvider(), nullptr);
            EXPECT_EQ(app->GetResProviderCount(), before + 1);
            EXPECT_EQ(app->GetResProvider(before), loader.GetResProvider());
        }
        EXPECT_EQ(app->GetSkin(L"gs_bg_border_shadow", 100), nullptr);
        // The same loader then loads a good name with the provider it has.
        EXPECT_TRUE(loader.Load(kExeResRoot, UIRES.UIDEFGLOBAL.global_skin, SSouiResourceLoader::kModuleResources));
        EXPECT_EQ(app->GetResProviderCount(), before + 1);
        EXPECT_NE(app->GetSkin(L"gs_bg_border_shadow", 100), nullptr);
    }
    // Destroying the loader took its provider out.
    EXPECT_EQ(app->GetResProviderCount(), before);

    // An unknown provider type makes no provider and loads nothing.
    SSouiResourceLoader other(SSouiResourceLoader::kColor);
    EXPECT_FALSE(other.Load(kExeResRoot, UIRES.UIDEFGLOBAL.global_color, 7));
    EXPECT_EQ(other.GetResProvider(), nullptr);
    EXPECT_EQ(app->GetResProviderCount(), before);
    EXPECT_EQ(app->GetColor(L"@color/gc_blue"), CR_INVALID);
}

TEST_F(UiResourceLoaderTest, GlobalDefinitionsLoadInOrderAndGoWithTheirProviders) {
    const int before = app->GetResProviderCount();
    SGlobalUiLoaders loaders;
    LoadGlobalUiDefinitions(loaders, kExeResRoot);
    ASSERT_TRUE(loaders.skin && loaders.style && loaders.color && loaders.themeStyle);
    EXPECT_FALSE(loaders.string);
    EXPECT_EQ(loaders.skin->GetKind(), SSouiResourceLoader::kSkin);
    EXPECT_EQ(loaders.style->GetKind(), SSouiResourceLoader::kStyle);
    EXPECT_EQ(loaders.color->GetKind(), SSouiResourceLoader::kColor);
    EXPECT_EQ(loaders.themeStyle->GetKind(), SSouiResourceLoader::kThemeStyle);
    // Each loader made its provider on its first Load: the list shows the load order.
    ASSERT_EQ(app->GetResProviderCount(), before + 4);
    EXPECT_EQ(app->GetResProvider(before + 0), loaders.skin->GetResProvider());
    EXPECT_EQ(app->GetResProvider(before + 1), loaders.style->GetResProvider());
    EXPECT_EQ(app->GetResProvider(before + 2), loaders.color->GetResProvider());
    EXPECT_EQ(app->GetResProvider(before + 3), loaders.themeStyle->GetResProvider());
    // What each put where.
    EXPECT_NE(app->GetSkin(L"gs_dlg_btn_close", 100), nullptr);
    EXPECT_EQ(app->GetSkin(L"gs_dlg_btn_close", 100)->GetStates(), 4);
    EXPECT_EQ(StyleAttr(L"ft-wryh-12--ct-999999", "colorText"), "#999999");
    EXPECT_EQ(app->GetColor(L"@color/gc_blue"), RGBA(0x2f, 0x80, 0xed, 255));
    EXPECT_EQ(StyleAttr(L"gts_mask_bkgnd", "colorBkgnd"), "#33333388");  // the "default" section

    ReleaseGlobalUiDefinitions(loaders);
    EXPECT_FALSE(loaders.skin || loaders.style || loaders.color || loaders.themeStyle || loaders.string);
    EXPECT_EQ(app->GetResProviderCount(), before);
}

TEST_F(UiResourceLoaderTest, ThemeStylesFollowTheCurrentThemeName) {
    SetThemeNames(L"dark", L"");
    SGlobalUiLoaders loaders;
    LoadGlobalUiDefinitions(loaders, kExeResRoot);
    EXPECT_EQ(StyleAttr(L"gts_mask_bkgnd", "colorBkgnd"), "#000000B2");
    ReleaseGlobalUiDefinitions(loaders);
}

TEST_F(UiResourceLoaderTest, SystemNamedResourcesLoadFromATemporaryProvider) {
    const int before = app->GetResProviderCount();
    EXPECT_TRUE(app->LoadSystemNamedResource(CreateExeResProvider().get()));
    EXPECT_EQ(app->GetResProviderCount(), before);
    ISkinObj* check = app->GetSkin(L"_skin.sys.checkbox", 100);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->GetStates(), 8);
    EXPECT_EQ(check->GetSkinSize().cx, 16);  // the image was read while the provider was there
    EXPECT_STREQ(app->GetSystemXml(L"SYS_XML_MSGBOX").name(), "SOUI");
    EXPECT_STREQ(app->GetSystemXml(L"SYS_XML_EDITMENU").name(), "editmenu");
    EXPECT_FALSE(app->GetSystemXml(L"SYS_XML_NONE"));
    // A folder without them.
    testsupport::TempDir empty("tovanel-nosys");
    SResProviderFiles none;
    ASSERT_TRUE(none.Init(empty.path().wstring()));
    EXPECT_FALSE(app->LoadSystemNamedResource(&none));
}

TEST_F(UiResourceLoaderTest, ClassesRegisterInOrderAndGifIsOnlyASkin) {
    int calls = 0;
    std::vector<std::wstring> done = RegisterCustomClasses(*app, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
    // What is registered comes in the table's order.
    size_t next = 0;
    for (const std::wstring& name : done) {
        while (next < 14 && name != kCustomClassOrder[next]) ++next;
        ASSERT_LT(next, 14u) << QString::fromStdWString(name).toStdString() << " is out of order";
        ++next;
    }
    EXPECT_NE(std::find(done.begin(), done.end(), L"gif"), done.end());
    ASSERT_GE(done.size(), 2u);
    EXPECT_EQ(done[0], L"mclistviewex");
    EXPECT_EQ(done[1], L"header2");
    EXPECT_EQ(done.back(), L"ctrlblurwindow");

    // "gif" in a layout's skins makes a skin; as an element it makes no window.
    std::unique_ptr<IResProvider> program = CreateExeResProvider();
    app->AddResProvider(program.get(), L"uidef:xml_init");
    testsupport::TempDir dir("tovanel-gif");
    std::filesystem::create_directories(dir.path() / "layout");
    std::ofstream(dir.path() / "layout" / "gifs") << R"(<SOUI width="100" height="100">
      <skin><gif name="gif_skin" src="PNGGLOBAL:btn_strong"/></skin>
      <root><gif name="gif_wnd" pos="0,0" size="10,10"/><window name="plain" pos="0,0" size="10,10"/></root></SOUI>)";
    SResProviderFiles files;
    ASSERT_TRUE(files.Init(dir.path().wstring()));
    app->AddResProvider(&files);
    {
        SHostWnd host(L"LAYOUT:gifs");
        ASSERT_TRUE(host.Create());
        EXPECT_NE(host.FindChildByName(L"plain"), nullptr);
        EXPECT_EQ(host.FindChildByName(L"gif_wnd"), nullptr);
        EXPECT_NE(app->GetSkin(L"gif_skin", 100), nullptr);
        ::DestroyWindow(host.m_hWnd);
    }
    app->RemoveResProvider(&files);
    app->RemoveResProvider(program.get());
}

TEST_F(UiResourceLoaderTest, LoadLanguageInstallsTheEnglishTranslators) {
    std::unique_ptr<IResProvider> program = CreateExeResProvider();
    app->AddResProvider(program.get(), L"uidef:xml_init");
    // No language loaded: every text shows as written.
    EXPECT_EQ(TR(L"提示", L"text"), L"提示");
    const int before = app->GetResProviderCount();
    EXPECT_TRUE(LoadLanguage(L"en", L"lang", L"en", L"LANGGLOBAL"));
    EXPECT_EQ(app->GetResProviderCount(), before);  // the program's provider went again
    EXPECT_EQ(TR(L"提示", L"text"), L"Notice");
    EXPECT_EQ(TR(L"取消", L"tipWindow"), L"Cancel");  // from the second document
    EXPECT_EQ(TR(L"没有翻译", L"text"), L"没有翻译");
    EXPECT_EQ(app->GetTranslator()->GetLanguage(), L"en");
    EXPECT_EQ(app->GetTranslator()->GetCount(), 2);
    app->RemoveResProvider(program.get());
}

TEST_F(UiResourceLoaderTest, LoadLanguageWithAMissingDocumentInstallsTheOtherAndFails) {
    // Nothing in the application's providers: the first document is not found;
    // the second is read from the program's resources added for the while.
    EXPECT_EQ(app->GetResProviderCount(), 0);
    EXPECT_FALSE(LoadLanguage(L"en", L"lang", L"en", L"LANGGLOBAL"));
    EXPECT_EQ(app->GetResProviderCount(), 0);
    EXPECT_EQ(app->GetTranslator()->GetCount(), 1);
    EXPECT_EQ(TR(L"取消", L"tipWindow"), L"Cancel");
    EXPECT_EQ(TR(L"提示", L"text"), L"提示");
    EXPECT_EQ(app->GetTranslator()->GetLanguage(), L"");  // only the first sets the language

    EXPECT_FALSE(LoadLanguage(L"xx", L"lang", L"xx", L"LANGGLOBAL"));
    EXPECT_EQ(app->GetTranslator()->GetCount(), 1);
}

}  // namespace
