// The desktop clipboard as the engine's clipboard port: direct on the UI
// thread, a kept copy and posted writes from worker threads.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <thread>

#include "QtWindowTestSupport.h"
#include "platform/qt/CQtClipboard.h"

namespace {

class QtClipboard : public testing::Test {
protected:
    void SetUp() override {
        EnsureQApplication();
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

// Runs f on a worker thread and waits for it.
template <typename F>
void OnWorker(F f) {
    std::thread t(f);
    t.join();
}

}  // namespace

TEST_F(QtClipboard, UiThreadReadsAndWritesTheDesktopClipboard) {
    CQtClipboard port;
    std::string text;
    EXPECT_FALSE(port.GetText(text)) << "an empty clipboard holds no text";
    QGuiApplication::clipboard()->setText(QString::fromUtf8("from the desktop \xE4\xBD\xA0"));
    ASSERT_TRUE(port.GetText(text));
    EXPECT_EQ(text, "from the desktop \xE4\xBD\xA0");
    EXPECT_TRUE(port.SetText("\xE5\xA5\xBD"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8().toStdString(), "\xE5\xA5\xBD");
}

TEST_F(QtClipboard, WorkerThreadsSeeChangesAndPostTheirWrites) {
    CQtClipboard port;
    QGuiApplication::clipboard()->setText("desktop text");
    qtwin::PumpFor(10);
    std::string seen;
    bool had = false;
    OnWorker([&] { had = port.GetText(seen); });
    EXPECT_TRUE(had);
    EXPECT_EQ(seen, "desktop text");

    // A worker's write: visible to workers at once, on the desktop once the UI thread runs.
    OnWorker([&] { port.SetText("from the phone"); });
    OnWorker([&] { had = port.GetText(seen); });
    EXPECT_EQ(seen, "from the phone");
    EXPECT_TRUE(qtwin::PumpUntil([] { return QGuiApplication::clipboard()->text() == "from the phone"; }));
    std::string onUi;
    ASSERT_TRUE(port.GetText(onUi));
    EXPECT_EQ(onUi, "from the phone");
}

TEST_F(QtClipboard, AWriteStillPostedWhenThePortGoesIsDropped) {
    auto port = std::make_unique<CQtClipboard>();
    OnWorker([&] { port->SetText("late"); });
    port.reset();
    qtwin::PumpFor(20);
    EXPECT_NE(QGuiApplication::clipboard()->text(), "late");
}
