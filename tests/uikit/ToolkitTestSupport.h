#pragma once
// Shared by the toolkit tests: one QApplication (offscreen), the message
// layer, one SApplication for the process, a folder of resources that tests
// write layouts and images into, and a way to pump the UI thread's loop.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "support/QtPump.h"
#include "platform/qt/CQtWindowBackend.h"
#include "platform/qt/QtAppHost.h"
#include "support/TempDir.h"
#include "support/Waits.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SHostWnd.h"

namespace tk {

inline SOUI::SApplication* App() {
    static std::unique_ptr<SOUI::SApplication> app = [] {
        EnsureQApplication();
        CQtWindowBackend::Install();
        SOUI::SLayoutSize::setDefUnit(SOUI::SLayoutSize::dp);  // as the program sets it at start-up
        auto a = std::make_unique<SOUI::SApplication>(L"TestHost");
        a->SetDefaultFont(L"DejaVu Sans", 14);
        return a;
    }();
    return app.get();
}

using testsupport::PumpUntil;

inline void Pump(int ms = 30) { testsupport::PumpFor(ms); }

// Ends a modal loop the test started (a menu) that its action failed to end,
// instead of hanging the test: runs giveUp once the hang ceiling has passed.
// It belongs to the scope that made it: left pending it could end a later
// loop of the test on a slow machine.
class GiveUpTimer {
public:
    explicit GiveUpTimer(std::function<void()> giveUp) {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(giveUp));
        m_timer.start(testsupport::CeilingMs());
    }

private:
    QTimer m_timer;
};

// A resource folder registered with the application for the test's life.
class Resources {
public:
    Resources() {
        App();
        m_provider.Init(SOUI::SStringW(m_dir.path().wstring()));
        App()->AddResProvider(&m_provider);
    }
    ~Resources() { App()->RemoveResProvider(&m_provider); }

    // Writes <root>/<lower-case type>/<name>.
    void Write(const std::string& type, const std::string& name, const std::string& content) {
        std::string lower = type;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto folder = m_dir.path() / lower;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    void WriteImage(const std::string& type, const std::string& name, const QImage& img) {
        std::string lower = type;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto folder = m_dir.path() / lower;
        std::filesystem::create_directories(folder);
        img.save(QString::fromStdString((folder / name).string()), "PNG");
    }
    const std::filesystem::path& Dir() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir{"tovanel-soui"};
    SOUI::SResProviderFiles m_provider;
};

// An image of solid-colour sprites laid side by side, w x h each.
inline QImage Sprites(std::initializer_list<QColor> colors, int w = 10, int h = 10) {
    QImage img(w * static_cast<int>(colors.size()), h, QImage::Format_ARGB32);
    int i = 0;
    for (const QColor& c : colors) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixelColor(i * w + x, y, c);
        ++i;
    }
    return img;
}

}  // namespace tk
