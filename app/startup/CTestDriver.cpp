#include "app/startup/CTestDriver.h"

#include <QApplication>
#include <QWidget>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

#include "foundation/text/StringConvert.h"
#include "platform/LocalSocket.h"
#include "platform/PeerStream.h"
#include "platform/qt/CQtWindowBackend.h"
#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SItemPanel.h"
#include "uikit/soui/SListView.h"

namespace {

constexpr int kAnswerWaitMs = 20000;
constexpr size_t kMaxLine = 1024;

// The shown host windows of the program; only the one whose native window is
// `only` when that is not 0.
std::vector<SOUI::SHostWnd*> ShownHosts(unsigned long only = 0) {
    std::vector<SOUI::SHostWnd*> hosts;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (only && static_cast<unsigned long>(w->winId()) != only) continue;
        SOUI::SHostWnd* host = SOUI::SHostWnd::FromHwnd(CQtWindowBackend::Instance().FromWidget(w));
        if (host && host->GetRoot()) hosts.push_back(host);
    }
    return hosts;
}

std::string Rect(SOUI::SHostWnd* host, const SOUI::CRect& rc) {
    const QPoint origin = host->GetHostWidget()->mapToGlobal(QPoint(0, 0));
    std::ostringstream out;
    out << "ok " << origin.x() + rc.left << " " << origin.y() + rc.top << " " << rc.Width() << " " << rc.Height();
    return out.str();
}

// A layout may hold several controls of one name (one per state of the
// window): the first visible one counts. The rows of a shown list view are
// trees of their own (item panels, placed in host coordinates by the list):
// their controls are searched too.
SOUI::SWindow* FindVisibleIn(SOUI::SWindow* parent, const SOUI::SStringW& name) {
    for (SOUI::SWindow* child = parent->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child->GetName() == name && child->IsVisible(TRUE)) return child;
        if (SOUI::SWindow* found = FindVisibleIn(child, name)) return found;
        auto* list = dynamic_cast<SOUI::SListView*>(child);
        if (!list || !list->IsVisible(TRUE)) continue;
        for (int i = 0; i < list->GetVisibleItemCount(); ++i) {
            SOUI::SItemPanel* row = list->GetItemPanel(list->GetFirstVisibleItem() + i);
            if (!row) continue;
            if (row->GetName() == name) return row;
            if (SOUI::SWindow* found = FindVisibleIn(row, name)) return found;
        }
    }
    return nullptr;
}

SOUI::SWindow* FindShown(const std::string& name, unsigned long only, SOUI::SHostWnd** owner) {
    const SOUI::SStringW wanted(Utf82UnicodeStr(name).c_str());
    for (SOUI::SHostWnd* host : ShownHosts(only)) {
        if (SOUI::SWindow* ctrl = FindVisibleIn(host->GetRoot(), wanted)) {
            *owner = host;
            return ctrl;
        }
    }
    return nullptr;
}

}  // namespace

std::string CTestDriver::Answer(const std::string& requestLine) {
    // A last word "@<window id>" keeps the request to that top-level window.
    std::string request = requestLine;
    unsigned long only = 0;
    if (const size_t at = request.rfind(" @"); at != std::string::npos) {
        char* end = nullptr;
        only = std::strtoul(request.c_str() + at + 2, &end, 0);
        if (!end || *end != '\0' || only == 0) return "err none";
        request.erase(at);
    }
    std::istringstream in(request);
    std::string verb, name;
    in >> verb >> name;
    SOUI::SHostWnd* host = nullptr;
    if (verb == "find") {
        if (SOUI::SWindow* ctrl = FindShown(name, only, &host)) return Rect(host, ctrl->GetWindowRect());
    } else if (verb == "text") {
        if (SOUI::SWindow* ctrl = FindShown(name, only, &host))
            return "ok " + Unicode2Utf8Str(ctrl->GetWindowText().c_str());
    } else if (verb == "item") {
        int row = -1;
        in >> row;
        // Only a row the list has and has laid out, where a click reaches it
        // (the list would compute a place for any number).
        if (auto* list = dynamic_cast<SOUI::SListView*>(FindShown(name, only, &host));
            list && row >= 0 && list->GetAdapter() && row < list->GetAdapter()->getCount()) {
            if (SOUI::SItemPanel* panel = list->GetItemPanel(row)) {
                const SOUI::CRect rc = panel->GetWindowRect();
                if (!rc.IsRectEmpty()) return Rect(host, rc);
            }
        }
    } else if (verb == "window") {
        SOUI::SHostWnd* found = nullptr;
        for (SOUI::SHostWnd* h : ShownHosts(only))
            if (Unicode2Utf8Str(h->GetLayoutName().c_str()) == name) found = h;
        if (found) {
            const QWidget* w = found->GetHostWidget();
            return Rect(found, SOUI::CRect(0, 0, w->width(), w->height()));
        }
    }
    return "err none";
}

bool CTestDriver::StartFromEnvironment() {
    const char* name = std::getenv(kEnvName);
    if (!name || !*name) return false;
    m_stopping = false;
    return m_listener.Start(platform::LocalSocketPath(Utf82UnicodeStr(name) + L".sock"),
                            [this](int fd, int wake) { Serve(fd, wake); });
}

void CTestDriver::Stop() {
    m_stopping = true;
    m_listener.Stop();
}

void CTestDriver::Serve(int fd, int wake) {
    struct Pending {
        std::mutex mutex;
        std::condition_variable cond;
        bool done = false;
        std::string answer;
    };
    // A connection may stay idle while its test waits; the wake ends the wait.
    platform::PeerReader reader(fd, wake);
    std::string line;
    while (!m_stopping && reader.Line(line, kMaxLine)) {
        // Answered on the UI thread; shared so that a late answer after a
        // stop lands in memory that still exists.
        auto pending = std::make_shared<Pending>();
        QMetaObject::invokeMethod(
            qApp,
            [pending, line] {
                std::string answer = Answer(line);
                std::lock_guard<std::mutex> lock(pending->mutex);
                pending->answer = std::move(answer);
                pending->done = true;
                pending->cond.notify_all();
            },
            Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(pending->mutex);
        for (int waited = 0; !pending->done && !m_stopping && waited < kAnswerWaitMs; waited += 100)
            pending->cond.wait_for(lock, std::chrono::milliseconds(100));
        if (!pending->done || !platform::PeerSendAll(fd, pending->answer + "\n")) return;
    }
}
