// The program's own resources as compiled in: the index and the files agree,
// and the UI definition every window starts from loads.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <pugixml.hpp>
#include <set>

#include "platform/qt/QtAppHost.h"
#include "uikit/soui/SApplication.h"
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

}  // namespace
