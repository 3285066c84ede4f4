// The program's own resources as compiled in: the index and the files agree,
// the UI definition every window starts from loads, and every icon the
// layouts show is a real picture at each scale.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <pugixml.hpp>
#include <set>

#include "platform/qt/QtAppHost.h"
#include "tests/app/ProgramToolkit.h"
#include "uikit/soui/IRenderTarget.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SResPools.h"
#include "uikit/soui/SSkin.h"
#include "uikit/soui/ThemeLoader.h"

namespace {

TEST(ProgramResources, EveryIndexedResourceIsThereAndEveryFileIsIndexed) {
    EnsureQApplication();
    QFile idxFile(QString::fromWCharArray(SOUI::kExeResRoot) + "/uires.idx");
    ASSERT_TRUE(idxFile.open(QIODevice::ReadOnly));
    QByteArray idx = idxFile.readAll();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(idx.constData(), static_cast<size_t>(idx.size())));

    std::unique_ptr<SOUI::IResProvider> provider = SOUI::CreateExeResProvider();
    std::set<QString> indexed;
    for (pugi::xml_node type : doc.child("resource").children()) {
        for (pugi::xml_node file : type.children("file")) {
            std::wstring t = QString::fromUtf8(type.name()).toStdWString();
            std::wstring n = QString::fromUtf8(file.attribute("name").value()).toStdWString();
            EXPECT_TRUE(provider->HasResource(t, n)) << type.name() << ":" << file.attribute("name").value();
            std::string bytes;
            EXPECT_TRUE(provider->GetRawBuffer(t, n, bytes) && !bytes.empty()) << type.name();
            // XML resources parse.
            QString path = QString::fromUtf8(file.attribute("path").value());
            if (path.endsWith(".xml")) {
                pugi::xml_document x;
                EXPECT_TRUE(x.load_buffer(bytes.data(), bytes.size())) << path.toStdString();
            }
            indexed.insert(path);
        }
    }
    QDirIterator it(QString::fromWCharArray(SOUI::kExeResRoot), QDir::Files, QDirIterator::Subdirectories);
    const QString prefix = QString::fromWCharArray(SOUI::kExeResRoot) + "/";
    while (it.hasNext()) {
        QString rel = it.next().mid(prefix.size());
        if (rel == "uires.idx") continue;
        EXPECT_TRUE(indexed.count(rel)) << rel.toStdString() << " is not listed in uires.idx";
    }
}

TEST(ProgramResources, TheUiDefinitionSetsTheCjkDefaultFontAndTheValues) {
    EnsureQApplication();
    std::unique_ptr<SOUI::SApplication> own;
    if (!SOUI::SApplication::getSingletonPtr()) own = std::make_unique<SOUI::SApplication>(L"ResTest");
    SOUI::SApplication& app = SOUI::SApplication::getSingleton();
    std::unique_ptr<SOUI::IResProvider> provider = SOUI::CreateExeResProvider();
    app.AddResProvider(provider.get(), L"uidef:xml_init");
    QFont f = app.GetDefaultFont(100);
    EXPECT_EQ(f.family(), "WenQuanYi Zen Hei");
    EXPECT_EQ(f.pixelSize(), 14);
    EXPECT_EQ(app.GetString(L"@string/title"), L"Tovanel投屏");
    EXPECT_EQ(app.GetColor(L"@color/blue"), SOUI::RGBA(0x2f, 0x80, 0xed, 255));
    EXPECT_FALSE(app.LoadImage(L"ICON:ICON_LOGO").isNull());
    EXPECT_EQ(app.LoadImage(L"ICON:ICON_LOGO").size(), QSize(64, 64));
    app.RemoveResProvider(provider.get());
}

// Every icon a layout shows: the skins of its pictures ("img", image buttons
// without a text, "img_*" windows) and of the icon buttons, and the device
// list's session icon.
std::set<std::wstring> IconSkinsOfTheLayouts(std::vector<std::unique_ptr<pugi::xml_document>>& docs) {
    std::set<std::wstring> icons = {L"icon_wifi"};
    const std::set<std::string> iconButtons = {"wnd_reconnect", "btn_fullrenderQ"};
    QDirIterator it(QString::fromWCharArray(SOUI::kExeResRoot), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains("/layout")) continue;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        auto doc = std::make_unique<pugi::xml_document>();
        if (!doc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()))) continue;
        for (pugi::xpath_node n : doc->select_nodes("//*[@skin]")) {
            const pugi::xml_node e = n.node();
            const std::string tag = e.name(), name = e.attribute("name").value();
            // An image button with a text or a picture inside is a button whose skin is its (flat) background.
            const bool picture = tag == "img" || (tag == "imgbtn" && !e.attribute("text") && !e.first_child());
            if (picture || name.rfind("img_", 0) == 0 || iconButtons.count(name))
                icons.insert(QString::fromUtf8(e.attribute("skin").value()).toStdWString());
        }
        docs.push_back(std::move(doc));
    }
    return icons;
}

int ColoursOf(const QImage& img) {
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
    return static_cast<int>(colours.size());
}

TEST(ProgramResources, EveryIconTheLayoutsShowIsARealPictureCrispAtEachScale) {
    ASSERT_EQ(SOUI::SApplication::getSingletonPtr(), nullptr);
    std::unique_ptr<SOUI::IResProvider> program;
    SOUI::SGlobalUiLoaders globals;
    std::unique_ptr<SOUI::SApplication> own = xt::StartProgramToolkit(program, globals);
    SOUI::SApplication& app = *own;
    // The layouts' own skins, as their windows push them.
    std::vector<std::unique_ptr<pugi::xml_document>> docs;
    const std::set<std::wstring> icons = IconSkinsOfTheLayouts(docs);
    SOUI::SSkinPool layoutSkins;
    for (const auto& doc : docs)
        for (pugi::xpath_node skin : doc->select_nodes("/SOUI/skin")) layoutSkins.LoadSkins(skin.node());
    app.PushSkinPool(&layoutSkins);
    // The line icons, drawn again for each scale.
    const std::set<std::wstring> drawnPerScale = {L"icon_usb",           L"icon_wifi",      L"skin_main_warn",
                                                  L"skin_main_navicons", L"skin_help_mark", L"movetip_arrow",
                                                  L"frame_toolicons",    L"frame_toolicons_max"};
    for (const std::wstring& expected : drawnPerScale)
        EXPECT_TRUE(icons.count(expected)) << QString::fromStdWString(expected).toStdString() << " is among the layouts' icons";
    // Drawn as the controls draw them, over a mid grey: more than one colour
    // (a flat rectangle has one), and at 125 and 150 % from a picture drawn for that scale.
    for (const std::wstring& name : icons) {
        const std::string n = QString::fromStdWString(name).toStdString();
        for (int scale : {100, 125, 150}) {
            SOUI::ISkinObj* skin = app.GetSkin(name.c_str(), scale);
            ASSERT_NE(skin, nullptr) << n;
            if (SOUI::EqualNoCase(skin->GetObjectClass(), L"gif")) continue;  // an animation, drawn by its player
            if (name == L"wnd_paint_color") continue;  // the palette's swatches: each is its colour
            EXPECT_FALSE(SOUI::EqualNoCase(skin->GetObjectClass(), L"colorrect")) << n << " is a flat colour";
            const SIZE size = skin->GetSkinSize();
            ASSERT_GT(size.cx, 0) << n;
            for (int state = 0; state < skin->GetStates(); ++state) {
                QImage img(size.cx, size.cy, QImage::Format_RGB32);
                img.fill(QColor(0x80, 0x80, 0x80));
                {
                    QPainter painter(&img);
                    SOUI::IRenderTarget rt(&painter);
                    skin->Draw(&rt, RECT{0, 0, size.cx, size.cy}, state);
                }
                EXPECT_GT(ColoursOf(img), 1) << n << " state " << state << " at " << scale << " %";
            }
            // Crisp: a picture drawn at the scale's size, not the 100 % one stretched.
            auto* list = dynamic_cast<SOUI::SSkinImgList*>(skin);
            if (list && drawnPerScale.count(name)) {
                const SIZE base = app.GetSkin(name.c_str(), 100)->GetSkinSize();
                EXPECT_EQ(list->GetImage().height(), (base.cy * scale + 50) / 100) << n << " drawn for " << scale << " %";
                EXPECT_EQ(size.cy, list->GetImage().height()) << n;
            }
        }
    }
    app.PopSkinPool(&layoutSkins);
    SOUI::ReleaseGlobalUiDefinitions(globals);
}

}  // namespace
