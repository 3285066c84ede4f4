#include "uikit/soui/SMessageBoxPort.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/SanitizerHandOver.h"
#include "platform/qt/CQtWindowBackend.h"

namespace SOUI {

namespace {
SMessageBoxPort g_port;

int Show(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    QWidget* parent = owner ? CQtWindowBackend::Instance().GetWidget(owner) : nullptr;
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdWString(caption), QString::fromStdWString(text),
                    (flags & MB_OKCANCEL) ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    parent ? parent->window() : nullptr);
    if (flags & MB_ICONERROR) box.setIcon(QMessageBox::Critical);
    box.setWindowModality((flags & MB_SYSTEMMODAL) || !parent ? Qt::ApplicationModal : Qt::WindowModal);
    return box.exec() == QMessageBox::Cancel ? IDCANCEL : IDOK;
}
}  // namespace

int SMessageBoxPort::MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return IDOK;
    if (QThread::currentThread() == app->thread()) return Show(owner, text, caption, flags);
    int result = IDOK;
    // Qt hands the call over and back with locks of its own that
    // ThreadSanitizer does not see: the texts are written before the UI
    // thread reads them, the result before this thread does.
    platform::HandOverRelease(&result);
    QMetaObject::invokeMethod(
        app,
        [&] {
            platform::HandOverAcquire(&result);
            result = Show(owner, text, caption, flags);
            platform::HandOverRelease(&result);
        },
        Qt::BlockingQueuedConnection);
    platform::HandOverAcquire(&result);
    return result;
}

void InstallMessageBoxPort(bool install) { SetMessageBoxPort(install ? &g_port : nullptr); }

}  // namespace SOUI
