/*
 * Keeps a mutex-guarded UTF-8 copy of the clipboard text beside QClipboard. Refresh fills the copy
 * on the UI thread, at construction and on each dataChanged signal. Reads from other threads use
 * the copy, and their writes change it at once and queue the real clipboard change.
 */
#include "platform/qt/CQtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace {
// The text of the system clipboard; empty when it holds none.
QString ClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasText() ? data->text() : QString();
}
}  // namespace

CQtClipboard::CQtClipboard() {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &CQtClipboard::Refresh);
    Refresh();
}

CQtClipboard::~CQtClipboard() = default;

bool CQtClipboard::OnUiThread() const { return QThread::currentThread() == thread(); }

void CQtClipboard::Refresh() {
    // Fetched before the lock is taken, so a slow clipboard owner does not hold up threads waiting
    // for the copy.
    const QByteArray utf8 = ClipboardText().toUtf8();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    m_has = !m_text.empty();
}

bool CQtClipboard::GetText(std::string& utf8) {
    if (OnUiThread()) Refresh();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Empty text counts as no text, and the caller's string is then left as it was.
    if (!m_has) return false;
    utf8 = m_text;
    return true;
}

bool CQtClipboard::SetText(const std::string& utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (OnUiThread()) {
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
        Refresh();
        return true;
    }
    {
        // Written ahead of the queued setText, so a GetText right after this call already returns
        // the new text.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_text = utf8;
        m_has = !utf8.empty();
    }
    // Dropped unsent when the object goes first: a clipboard no one installs any more.
    QMetaObject::invokeMethod(
        this, [text] { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }, Qt::QueuedConnection);
    return true;
}
