#pragma once
// One picture load of an asynchronous image control, run on the control's
// task pool: a "file:///" address is read from disk, anything else is
// downloaded (libcurl with the control's settings, then a second attempt with
// the options of a plain browser-style fetch), decoded into the shared holder,
// and the control's host is told with UM_IMAGE_LOADED.
//
// Threads: constructed and configured on the UI thread; Run on the pool's
// worker; Stop from any thread (the pool's destructor on the UI thread). A
// stop aborts a running transfer within about a second.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "foundation/task/ITask.h"
#include "platform/WinTypes.h"

namespace SOUI {

class CASyncBitmap;

class CLoadFile : public ITask {
public:
    // Bodies larger than this are abandoned (the attempt fails).
    static constexpr size_t kMaxBodyBytes = 16u * 1024u * 1024u;
    // The agent and options of the second back-end.
    static constexpr const char* kSecondAgent = "Microsoft Internet Explorer";

    CLoadFile(HWND host, std::wstring url, std::shared_ptr<CASyncBitmap> holder, LPARAM control);

    bool Run() override;
    bool Stop() override;
    virtual bool LoadOnce();
    bool DownloadCurl();
    bool DownloadWinInet();

    bool IsStopping() const { return m_stop.load(); }

    int m_connectTimeoutMs = 3000;
    int m_sendTimeoutMs = 3000;
    int m_receiveTimeoutMs = 3000;
    int m_retries = 3;

private:
    bool Download(bool second);

    HWND m_host;
    std::wstring m_url;
    std::atomic<bool> m_stop{false};
    std::shared_ptr<CASyncBitmap> m_holder;
    LPARAM m_control;
};

}  // namespace SOUI
