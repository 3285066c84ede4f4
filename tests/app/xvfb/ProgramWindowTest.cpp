// A host window of the program made in the test's own process on the test's
// Xvfb (the way the window tests of later work run): the toolkit set up with
// the program's resources and global definitions, the window shown at (0, 0),
// and the X server's pixels read back.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "app/resources/NamedIds.h"
#include "app/startup/CustomClassRegistration.h"
#include "app/startup/SSouiResourceLoader.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/QtPump.h"
#include "support/TempDir.h"
#include "uikit/soui/SDpiScale.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/ThemeLoader.h"

namespace {

using namespace SOUI;

TEST(ProgramWindow, ShowsOnTheTestsXServerWithTheGlobalSkins) {
    ASSERT_NE(qgetenv("DISPLAY"), QByteArray());
    EnsureQApplication();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CQtWindowBackend::Install();
    SLayoutSize::setDefUnit(SLayoutSize::dp);

    SApplication app(L"MainClsTovanel");
    RegisterCustomClasses(app);
    std::unique_ptr<IResProvider> program = CreateExeResProvider();
    app.InitXmlNamedID(R::kNamedIds, R::kNamedIdCount, TRUE);
    app.AddResProvider(program.get(), L"uidef:xml_init");
    SGlobalUiLoaders globals;
    LoadGlobalUiDefinitions(globals, kExeResRoot);

    testsupport::TempDir dir("tovanel-progwnd");
    std::filesystem::create_directories(dir.path() / "layout");
    // A shadow-framed panel (gs_bg_border_shadow, 7-pixel frame) with a strong button face.
    std::ofstream(dir.path() / "layout" / "panel") << R"(<SOUI title="panel" width="200" height="100">
      <root skin="gs_bg_border_shadow" padding="7,7,7,7">
        <window name="face" pos="50,40" size="100,20" skin="gs_btn_strong"/>
      </root></SOUI>)";
    SResProviderFiles files;
    ASSERT_TRUE(files.Init(dir.path().wstring()));
    app.AddResProvider(&files);
    {
        SHostWnd host(L"LAYOUT:panel");
        ASSERT_TRUE(host.Create());
        EXPECT_EQ(GetWindowDpiScale(host.m_hWnd), 100);
        ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::ShowWindow(host.m_hWnd, SW_SHOW);
        QWidget* w = host.GetHostWidget();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 30000));
        w->repaint();
        QImage shot = w->screen()->grabWindow(0, 0, 0, 200, 100).toImage();
        ASSERT_EQ(shot.size(), QSize(200, 100));
        const QColor blue(0x2f, 0x80, 0xed), white(Qt::white);
        EXPECT_EQ(QColor(shot.pixel(100, 50)), blue);  // the button face
        EXPECT_EQ(QColor(shot.pixel(30, 50)), white);  // the panel inside the frame
        // The frame's outer pixels are the soft shadow: darker than the panel, lighter than black.
        const int edge = qGray(shot.pixel(100, 1));
        EXPECT_LT(edge, 255);
        EXPECT_GT(edge, 150);
        ::DestroyWindow(host.m_hWnd);
    }
    ReleaseGlobalUiDefinitions(globals);
    app.RemoveResProvider(&files);
    app.RemoveResProvider(program.get());
}

}  // namespace
