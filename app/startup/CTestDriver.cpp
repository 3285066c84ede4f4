#include "app/startup/CTestDriver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>

#include "foundation/text/StringConvert.h"
#include "platform/LocalSocket.h"
#include "platform/qt/CQtWindowBackend.h"
#include "uikit/soui/SHostWnd.h"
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
// window): the first visible one counts.
SOUI::SWindow* FindVisibleIn(SOUI::SWindow* parent, const SOUI::SStringW& name) {
    for (SOUI::SWindow* child = parent->GetFirstChild(); child; child = child->GetNextSibling()) {
        if (child->GetName() == name && child->IsVisible(TRUE)) return child;
        if (SOUI::SWindow* found = FindVisibleIn(child, name)) return found;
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

// A connection may stay idle while its test waits; the wake pipe ends the wait.
bool ReadLine(int fd, int wake, std::string& line) {
    line.clear();
    char c = 0;
    while (line.size() < kMaxLine) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(p, 2, -1) <= 0 || p[1].revents) return false;
        if (recv(fd, &c, 1, 0) != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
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
        if (auto* list = dynamic_cast<SOUI::SListView*>(FindShown(name, only, &host)); list && row >= 0) {
            const SOUI::CRect rc = list->GetItemRect(row);
            if (!rc.IsRectEmpty()) return Rect(host, rc);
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
    m_path = platform::LocalSocketPath(Utf82UnicodeStr(name) + L".sock");
    if (m_path.empty()) return false;
    m_listen = platform::LocalSocketListen(m_path, SOCK_STREAM, 4, &m_inode);
    if (m_listen < 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void CTestDriver::Stop() {
    m_stopping = true;
    if (m_thread.joinable()) {
        const char b = 1;
        (void)!write(m_wake[1], &b, 1);
        m_thread.join();
    }
    if (m_listen >= 0) {
        close(m_listen);
        platform::LocalSocketUnlink(m_path, m_inode);
        m_listen = -1;
    }
    for (int& fd : m_wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

void CTestDriver::Loop() {
    struct Pending {
        std::mutex mutex;
        std::condition_variable cond;
        bool done = false;
        std::string answer;
    };
    while (!m_stopping) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || fds[1].revents) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::string line;
        while (!m_stopping && platform::LocalPeerIsSameUser(fd) && ReadLine(fd, m_wake[0], line)) {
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
            if (!pending->done) break;
            const std::string reply = pending->answer + "\n";
            if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
        }
        close(fd);
    }
}
