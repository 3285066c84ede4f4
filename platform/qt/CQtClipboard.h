#pragma once
// The desktop clipboard as the engine's clipboard port. QClipboard may only be
// touched on the UI thread, while the engine reads and writes from its worker
// threads (the control stream's receiver sets the phone's clipboard): calls on
// the UI thread go to QClipboard directly; calls from other threads read a copy
// kept up to date on every clipboard change and post their writes to the UI
// thread, so no worker ever blocks on the UI thread (which may itself be
// waiting for that worker to stop).
#include <QObject>
#include <mutex>
#include <string>

#include "foundation/hooks/ClipboardPort.h"

class CQtClipboard : public QObject, public IClipboardPort {
public:
    // UI thread, after the QApplication exists. Install with SetClipboardPort;
    // remove it (SetClipboardPort(nullptr)) before destroying it on the UI thread.
    CQtClipboard();
    ~CQtClipboard() override;

    // Any thread. False when the clipboard holds no text.
    bool GetText(std::string& utf8) override;
    // Any thread. From another thread the text is set when the UI thread next
    // runs its event loop; GetText from other threads sees it at once.
    bool SetText(const std::string& utf8) override;

private:
    bool OnUiThread() const;
    // UI thread: copies the clipboard's text into the copy other threads read.
    void Refresh();

    std::mutex m_mutex;
    std::string m_text;  // guarded by m_mutex
    bool m_has = false;  // guarded by m_mutex
};
