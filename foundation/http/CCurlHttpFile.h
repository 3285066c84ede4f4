#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "foundation/http/CCurlHttpBase.h"

class CCurlHttpFile;

// Hears the progress of a file download; called on the transfer thread.
class CCurlHttpFileInterface {
public:
    virtual ~CCurlHttpFileInterface() = default;
    // Non-zero aborts the transfer.
    virtual int onProgress(CCurlHttpFile* file, int64_t downloaded, int64_t total) = 0;
};

// Downloads one URL into one local file (or into memory when the local path
// is empty), resuming from a partly written file, with a free-space check,
// progress reports, pause, resume and stop.
//
// The request runs on one thread. pause(), resume(), setStop(), the getters of
// progress and the destructor may be called from any other thread: pause and
// resume are handed over to the transfer thread, which applies them in its
// next callback. Only responses with a 2xx status are written to the file.
class CCurlHttpFile : public CCurlHttpBase {
public:
    // What the size and name probes use besides the address.
    struct ProbeOptions {
        std::string caFile;
        std::string proxy;
        int connectTimeoutMs = 0;
        int timeoutMs = 0;
        std::function<bool()> shouldStop;  // polled on the probing thread; true aborts
    };

    CCurlHttpFile();
    CCurlHttpFile(const std::wstring& localPath, const char* url, const char* caFile, int connectTimeoutMs,
                  int timeoutMs, bool verbose);
    ~CCurlHttpFile() override;

    void initMember() override;
    bool perform() override;

    void setLocalPath(const std::wstring& path) { m_localPath = path; }
    const std::wstring& getLocalPath() const { return m_localPath; }
    // Names the destination inside `folder` ("" = the current folder) after
    // the server's file name (or the URL's) and creates the folder. A name
    // from the server can only name a file directly inside the folder.
    bool setLocalPathFromServer(const std::string& url, const std::wstring& folder);
    void setResume(bool resume) { m_resume = resume; }
    bool isResume() const { return m_resume; }
    void setListener(CCurlHttpFileInterface* listener) { m_listener = listener; }
    void setUserData(int data) { m_userData = data; }
    int getUserData() const { return m_userData; }

    // Any thread.
    void setStop(bool stop) { m_stop = stop; }
    bool isStopped() const { return m_stop; }
    int64_t getDownloaded() const { return m_downloaded; }
    int64_t getRemoteSize() const { return m_remoteSize; }
    double getDownloadSpeed() const { return m_speed; }
    bool isPaused() const { return m_pauseWanted; }
    // Pause and resume the running transfer (false when none runs).
    bool pause();
    bool resume();

    bool downloadChkFinish();

    // Size announced by the server: 0 when the request fails (or the status is
    // not 2xx), -1 when the response has no length.
    static int64_t getRemoteFileSize(const std::string& url);
    static int64_t getRemoteFileSize(const std::string& url, const ProbeOptions& options);
    // A safe file name from the server's Content-Disposition, else from the
    // URL's last path element; false when neither gives one.
    static bool getRemoteFileName(const std::string& url, std::wstring& name);
    static bool getRemoteFileName(const std::string& url, std::wstring& name, const ProbeOptions& options);

protected:
    bool doPerform() override;
    bool curSetOptPre() override;
    bool onPerformDone(CURLcode code) override;
    bool reset() override;
    size_t onWrite(char* data, size_t size, size_t count) override;
    virtual void localFileInit();
    virtual void initResumeOffset();
    virtual int onProgress(int64_t total, int64_t received);

private:
    static int ProgressEntry(void* object, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t);
    ProbeOptions probeOptions();
    void openLocalFile(bool append);
    // Flushes and closes the local file; false (with the error stored) when a
    // buffered write, the flush or the close failed.
    bool closeLocalFile();
    void applyPauseRequest();

    std::atomic<int64_t> m_downloaded{0};
    std::atomic<int64_t> m_remoteSize{0};
    std::atomic<bool> m_stop{false};
    int64_t m_resumeOffset = 0;
    std::wstring m_localPath;
    std::unique_ptr<FILE, int (*)(FILE*)> m_file{nullptr, &fclose};
    bool m_fileClosedOk = true;  // transfer thread: the last close of the local file lost nothing
    bool m_complete = false;
    bool m_resume = false;
    std::atomic<bool> m_pauseWanted{false};  // set by pause()/resume() on any thread
    bool m_pauseApplied = false;             // transfer thread only
    CCurlHttpFileInterface* m_listener = nullptr;
    int m_userData = 0;
    std::atomic<double> m_speed{0.0};
};
