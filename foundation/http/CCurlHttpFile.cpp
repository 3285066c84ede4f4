/*
 * Downloads a URL into a file, or into memory when the local path is empty, and can continue a
 * partial file. Before the transfer, curSetOptPre opens the file, takes its size as the offset and
 * asks for the remote size with a separate probe handle; a file that already has that size needs
 * no transfer. During the transfer, libcurl's callbacks write data, report progress and act on the
 * stop and pause flags that other threads set. Afterwards the file is closed first and its size
 * checked second. setLocalPathFromServer, where used, has to run before perform().
 */
#include "foundation/http/CCurlHttpFile.h"

#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/http/CCurlHttpGlobal.h"
#include "foundation/http/HttpPathAndUrl.h"
#include "foundation/text/CRegEx.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/UrlUtil.h"
#include "foundation/utility/DiskUtil.h"
#include "foundation/utility/PathUtil.h"

namespace {

// An easy handle of its own for a probe, reset and cleaned up on every path.
class ProbeHandle {
public:
    // Global set-up has to succeed before a handle is made; otherwise get() returns null and the
    // callers treat the probe as failed.
    ProbeHandle() : m_curl(CCurlHttpGlobal::init() ? curl_easy_init() : nullptr) {}
    ~ProbeHandle() {
        if (!m_curl) return;
        curl_easy_reset(m_curl);
        curl_easy_cleanup(m_curl);
    }
    ProbeHandle(const ProbeHandle&) = delete;
    ProbeHandle& operator=(const ProbeHandle&) = delete;
    CURL* get() const { return m_curl; }

private:
    CURL* m_curl;
};

int ProbeProgress(void* object, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* shouldStop = static_cast<const std::function<bool()>*>(object);
    // Returning 1 makes libcurl abort the probe. The pointer refers to the caller's ProbeOptions,
    // which must therefore outlive the transfer.
    return (*shouldStop && (*shouldStop)()) ? 1 : 0;
}

// libcurl delivers headers line by line; they are joined here so that the whole block can be
// searched at once.
size_t CollectHeader(char* data, size_t size, size_t count, void* object) {
    static_cast<std::string*>(object)->append(data, size * count);
    return size * count;
}

// Asks for the headers of a GET without reading its body. Options the handle
// refuses make the probe fail at perform time, never silently unchecked.
bool SetUpProbe(CURL* curl, const std::string& url, const CCurlHttpFile::ProbeOptions& options) {
    const std::string normalized = UrlNormalize(url, true);
    // After the first refused option the && chain skips the rest, and both callers start no
    // transfer when the result is false.
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, normalized.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // NOBODY alone would send HEAD. The custom request changes only the method word, so the server
    // answers as for a GET while libcurl still stops after the headers.
    ok = ok && curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET") == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!options.caFile.empty()) ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile.c_str()) == CURLE_OK;
    if (!options.proxy.empty()) ok = ok && curl_easy_setopt(curl, CURLOPT_PROXY, options.proxy.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs)) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutMs)) == CURLE_OK;
    if (options.shouldStop) {
        ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ProbeProgress) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &options.shouldStop) == CURLE_OK;
        // libcurl's progress callback is off by default; without this 0 the stop function would
        // not be asked.
        ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    }
    return ok;
}

// A resumed download's 206 passes as well as a plain 200; 302 and 404 do not.
bool IsSuccessStatus(long status) { return status >= 200 && status <= 299; }

long ResponseCode(CURL* curl) {
    // 0 stands for "no status", which IsSuccessStatus rejects like any error.
    long status = 0;
    if (!curl || curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return status;
}

// runtime_error carries narrow text, so the message travels as UTF-8 until curSetOptPre catches it
// and stores it as the last error.
std::runtime_error WideError(const std::wstring& text) { return std::runtime_error(Unicode2Utf8Str(text)); }

}  // namespace

CCurlHttpFile::CCurlHttpFile() { CCurlHttpFile::initMember(); }

CCurlHttpFile::CCurlHttpFile(const std::wstring& localPath, const char* url, const char* caFile, int connectTimeoutMs,
                             int timeoutMs, bool verbose)
    : CCurlHttpBase(url, caFile, connectTimeoutMs, timeoutMs, verbose) {
    // This initMember leaves the base fields alone, so the address, CA file and time-outs just set
    // by the base constructor survive.
    CCurlHttpFile::initMember();
    m_localPath = localPath;
}

CCurlHttpFile::~CCurlHttpFile() {
    // Stop is set before the resume, so that when onProgress wakes a paused transfer it finds the
    // stop in the same call and returns 1. The wait below is needed because the base destructor
    // frees the easy handle the transfer thread is using.
    m_stop = true;
    resume();
    // The transfer thread notices stop at its next callback; wait until it
    // has left the request. (The in-use flag is not waited for: an owner may
    // set it on a file that never runs.)
    while (isPerforming()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void CCurlHttpFile::initMember() {
    m_downloaded = 0;
    m_remoteSize = 0;
    m_resumeOffset = 0;
    m_stop = false;
    m_complete = false;
    m_resume = false;
    m_pauseWanted = false;
    m_pauseApplied = false;
    m_listener = nullptr;
    m_userData = 0;
    m_speed = 0.0;
}

bool CCurlHttpFile::perform() {
    // The claim taken inside clears the flag again as its last step, so that
    // nothing touches the file once the destructor has seen the end.
    m_inUse = true;
    return doPerform();
}

// Runs through init() at the start of a request and drops any stop or pause left from an earlier
// one. m_resume, the listener and the local path are settings rather than results, so they are
// kept.
bool CCurlHttpFile::reset() {
    CCurlHttpBase::reset();
    m_downloaded = 0;
    m_remoteSize = 0;
    m_resumeOffset = 0;
    m_stop = false;
    m_file.reset();
    m_complete = false;
    m_pauseWanted = false;
    m_pauseApplied = false;
    m_speed = 0.0;
    return true;
}

bool CCurlHttpFile::doPerform() {
    PerformClaim claim(*this);
    if (!claim || m_busy) return refuseBusy();
    if (!init()) return false;
    if (!curSetOptPre()) {
        // The file may already be open when a later step of the set-up fails. Up to the transfer,
        // each exit drops it here; after that, onPerformDone closes it.
        m_file.reset();
        return false;
    }
    // Nothing is left to fetch, for example 500 local bytes of a 500-byte file. The request
    // succeeds without a transfer, so the response code stays 0.
    if (m_complete) {
        m_file.reset();
        m_finished = true;
        return true;
    }
    if (!curSetOpt() || !curSetOptExt()) {
        m_file.reset();
        return false;
    }

    // From here pause() and resume() are accepted; during the set-up they return false.
    m_busy = true;
    const CURLcode code = curl_easy_perform(m_curl);
    readResponseCode();
    // The file has to be closed before downloadChkFinish, since buffered bytes do not yet show in
    // the size that stat reports. The result is kept in m_fileClosedOk and looked at only after
    // the transfer code and the HTTP status.
    onPerformDone(code);
    if (code != CURLE_OK) {
        m_code = code;
        m_busy = false;
        storeTransferError(code);
        return false;
    }
    if (!IsSuccessStatus(m_responseCode)) {
        // A body-less error response: nothing was written, but nothing was downloaded either.
        m_busy = false;
        setLastErrFmt(L"http status %ld,%ls", m_responseCode, L"CCurlHttpFile::doPerform");
        return false;
    }
    if (!m_fileClosedOk) {
        // Bytes that arrived but never reached the disk (full disk, size limit).
        m_busy = false;
        return false;
    }
    const bool whole = downloadChkFinish();
    m_busy = false;
    if (!whole) return false;
    m_finished = true;
    return true;
}

bool CCurlHttpFile::curSetOptPre() {
    try {
        // Opening comes before measuring: append mode creates a missing file, which then measures
        // 0.
        localFileInit();
        initResumeOffset();
        const std::string& url = m_overrideUrl.empty() ? m_url : m_overrideUrl;
        // The result is positive for a known length, -1 when the server gives none and 0 on
        // failure. It is also what progress reports and the final check compare against.
        const int64_t remote = getRemoteFileSize(url, probeOptions());
        m_remoteSize = remote;
        if (remote == 0) {
            setLastErrFmt(L"remote file size can't get,%ls,%ls", Acsi2WideByteStr(url).c_str(),
                          L"CCurlHttpFile::curSetOptPre");
            return false;
        }
        if (remote > 0 && m_downloaded > remote && m_file) {
            // A local file longer than the remote one can never be completed
            // by appending: start it over.
            openLocalFile(false);
            m_resumeOffset = 0;
            m_downloaded = 0;
        }
        // With a remote size of 500, a local 500 is complete, while a local 200 leaves 300 to
        // fetch and to find disk space for. An unknown size of -1 cannot match, as m_downloaded is
        // not negative.
        if (m_downloaded == remote) {
            m_complete = true;
            return true;
        }
        // Only what is still missing has to fit; an unknown size is not checked.
        std::wstring fullPath;
        if (!m_localPath.empty() && remote > 0 && PathGetFull(m_localPath.c_str(), fullPath) &&
            !HasEnoughDiskSpace(fullPath, static_cast<uint64_t>(remote - m_downloaded), 0)) {
            setLastErrFmt(L"disk not enough space,%ls,%ls", m_localPath.c_str(), L"CCurlHttpFile::curSetOptPre");
            return false;
        }
        if (!CCurlHttpBase::curSetOptPre()) return false;
        // A local size of 200 asks the server for the bytes from 200 on. It is set for 0 too,
        // which removes the offset of an earlier request from the reused handle.
        if (!setOpt(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(m_downloaded))) return false;
        if (!setOpt(CURLOPT_XFERINFOFUNCTION, &CCurlHttpFile::ProgressEntry)) return false;
        if (!setOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this))) return false;
        if (!setOpt(CURLOPT_NOPROGRESS, 0L)) return false;
        if (!setOpt(CURLOPT_TCP_KEEPALIVE, 1L)) return false;
        if (!setOpt(CURLOPT_TCP_KEEPIDLE, 120L)) return false;
        return true;
    } catch (const std::exception& e) {
        // openLocalFile reports failure by throwing; it is turned into the last error here because
        // doPerform works with true and false.
        setLastErr(GetExceptionTextUtf8(e));
        return false;
    }
}

bool CCurlHttpFile::onPerformDone(CURLcode) {
    // Runs after a failed or stopped transfer too, so the bytes that arrived are flushed to disk,
    // where a later request with m_resume set can continue them.
    m_fileClosedOk = closeLocalFile();
    return m_fileClosedOk;
}

bool CCurlHttpFile::closeLocalFile() {
    // A download into memory has no file, which counts as closed properly.
    if (!m_file) return true;
    // Ownership is taken out of m_file so that fclose runs once, here, where its result can be
    // checked.
    FILE* f = m_file.release();
    // fwrite only fills the buffer: the last bytes reach the file (or fail to)
    // in the flush, and an earlier failed write leaves the error flag.
    const bool written = !ferror(f) && fflush(f) == 0;
    const bool closed = fclose(f) == 0;
    if (written && closed) return true;
    setLastErrFmt(L"file write failed,%ls,%ls", m_localPath.c_str(), L"CCurlHttpFile::closeLocalFile");
    return false;
}

// Append keeps the existing bytes and writes behind them; otherwise the file is cut to zero
// length. Both modes create a missing file but not a missing folder, in which case this throws.
void CCurlHttpFile::openLocalFile(bool append) {
    m_file.reset();
    // "e": close-on-exec, so a child started meanwhile does not inherit it.
    FILE* f = fopen(PathToNative(m_localPath).c_str(), append ? "abe" : "wbe");
    if (!f) throw WideError(FormatW(L"file can't open,%ls,%ls", m_localPath.c_str(), L"CCurlHttpFile::localFileInit"));
    m_file.reset(f);
}

void CCurlHttpFile::localFileInit() {
    // m_file then stays null, and that is how onWrite knows to collect the body in m_response.
    if (m_localPath.empty()) return;
    openLocalFile(m_resume);
}

void CCurlHttpFile::initResumeOffset() {
    if (!m_resume || m_localPath.empty()) return;
    struct stat st {};
    // If the file cannot be measured, both counters keep the 0 from reset() and the download
    // starts at the beginning.
    if (stat(PathToNative(m_localPath).c_str(), &st) != 0) return;
    m_resumeOffset = st.st_size;
    m_downloaded = st.st_size;
}

size_t CCurlHttpFile::onWrite(char* data, size_t size, size_t count) {
    // The return value itself pauses the transfer, so m_pauseApplied is set here to stop
    // applyPauseRequest from pausing a second time. The check comes before anything is written or
    // counted, otherwise the bytes handed over again would be stored twice.
    if (m_pauseWanted && !m_pauseApplied) {
        // libcurl keeps these bytes and hands them over again after the resume.
        m_pauseApplied = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (!data || size == 0 || count == 0) return static_cast<size_t>(-1);
    // Read from the handle, because m_responseCode is not filled until the transfer has ended.
    const long status = ResponseCode(m_curl);
    if (!IsSuccessStatus(status)) {
        // An error page is not the file.
        setLastErrFmt(L"http status %ld,%ls", status, L"CCurlHttpFile::onWrite");
        return static_cast<size_t>(-1);
    }
    const size_t bytes = size * count;
    if (!m_file) {
        m_response.append(data, bytes);
    } else if (fwrite(data, 1, bytes, m_file.get()) != bytes) {
        setLastErrFmt(L"file down size is not match,%ls", L"CCurlHttpFile::onWrite");
        return static_cast<size_t>(-1);
    }
    // Counted only once stored, on top of the resume offset: a start at 200 plus a block of 1000
    // gives 1200.
    m_downloaded += static_cast<int64_t>(bytes);
    return bytes;
}

// Brings libcurl's state in line with the wanted one, on the transfer thread. pause() and resume()
// only set a flag, because an easy handle must not be used by two threads at once. libcurl keeps
// calling the progress callback while no data flows, so a paused transfer still notices the
// resume.
void CCurlHttpFile::applyPauseRequest() {
    const bool want = m_pauseWanted;
    if (want == m_pauseApplied || !m_curl) return;
    m_pauseApplied = want;  // before the call: unpausing may deliver held bytes to onWrite at once
    curl_easy_pause(m_curl, want ? CURLPAUSE_RECV : CURLPAUSE_CONT);
}

// libcurl's own counts are ignored because they leave out the resumed part. Continuing at 200 of
// 500 bytes, libcurl would give a total of 300, while the listener gets 500 and a count starting
// at 200. The listener's result goes back to libcurl, so it can end the transfer with 1, just as a
// stop does.
int CCurlHttpFile::onProgress(int64_t, int64_t) {
    applyPauseRequest();
    if (m_stop) return 1;
    curl_off_t speed = 0;
    if (curl_easy_getinfo(m_curl, CURLINFO_SPEED_DOWNLOAD_T, &speed) == CURLE_OK) m_speed = static_cast<double>(speed);
    if (!m_listener) return 0;
    return m_listener->onProgress(this, m_downloaded, m_remoteSize);
}

int CCurlHttpFile::ProgressEntry(void* object, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
    if (!object) return 0;
    return static_cast<CCurlHttpFile*>(object)->onProgress(dlTotal, dlNow);
}

// True means the wish was recorded, not that data has stopped; the next write or progress callback
// carries it out.
bool CCurlHttpFile::pause() {
    if (!m_busy) return false;
    m_pauseWanted = true;
    return true;
}

bool CCurlHttpFile::resume() {
    if (!m_busy) return false;
    m_pauseWanted = false;
    return true;
}

bool CCurlHttpFile::downloadChkFinish() {
    // A response without a length is whole when libcurl completed it.
    if (m_remoteSize != -1 && m_downloaded != m_remoteSize) {
        setLastErrFmt(L"file download not finish,%ls", L"CCurlHttpFile::downloadChkFinish");
        return false;
    }
    if (m_localPath.empty()) return true;
    // What counts is what the file holds, not what arrived.
    struct stat st {};
    if (stat(PathToNative(m_localPath).c_str(), &st) != 0 || st.st_size != m_downloaded) {
        setLastErrFmt(L"file down size is not match,%ls,%ls", m_localPath.c_str(), L"CCurlHttpFile::downloadChkFinish");
        return false;
    }
    return true;
}

CCurlHttpFile::ProbeOptions CCurlHttpFile::probeOptions() {
    ProbeOptions options;
    options.caFile = m_caFile;
    options.proxy = m_proxy;
    options.connectTimeoutMs = m_connectTimeoutMs;
    options.timeoutMs = m_timeoutMs;
    // Lets a stop request end the size probe as well, not just the download. The function holds
    // this, so the options must not outlive the object.
    options.shouldStop = [this] { return m_stop.load(); };
    return options;
}

int64_t CCurlHttpFile::getRemoteFileSize(const std::string& url) { return getRemoteFileSize(url, ProbeOptions()); }

int64_t CCurlHttpFile::getRemoteFileSize(const std::string& url, const ProbeOptions& options) {
    if (url.empty()) return 0;
    // A handle of its own keeps the probe's NOBODY and custom method off the handle used for the
    // download.
    ProbeHandle handle;
    if (!handle.get() || !SetUpProbe(handle.get(), url, options)) return 0;
    if (curl_easy_perform(handle.get()) != CURLE_OK) return 0;
    if (!IsSuccessStatus(ResponseCode(handle.get()))) return 0;
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return 0;
    return length < 0 ? -1 : static_cast<int64_t>(length);
}

bool CCurlHttpFile::getRemoteFileName(const std::string& url, std::wstring& name) {
    return getRemoteFileName(url, name, ProbeOptions());
}

bool CCurlHttpFile::getRemoteFileName(const std::string& url, std::wstring& name, const ProbeOptions& options) {
    name.clear();
    if (url.empty()) return false;
    {
        ProbeHandle handle;
        std::string headers;
        if (handle.get() && SetUpProbe(handle.get(), url, options) &&
            curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &CollectHeader) == CURLE_OK &&
            curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &headers) == CURLE_OK &&
            curl_easy_perform(handle.get()) == CURLE_OK) {
            // Within one header line; the name runs to the first blank.
            static const std::string kPattern = "(?i)Content-Disposition:[^\\r\\n]+?filename=([^\\s]+)";
            CRegEx<std::string>::Groups match;
            if (CRegEx<std::string>().fetch(match, kPattern, headers)) {
                // The order of trimming matters. From filename="a.txt"; the match is "a.txt"; with
                // quotes and semicolon: the semicolon goes first because it hides the closing
                // quote, then the two quotes, leaving a.txt.
                std::wstring raw = Utf82UnicodeStr(match[1]);
                if (!raw.empty() && raw.back() == L';') raw.pop_back();
                if (!raw.empty() && raw.back() == L'"') raw.pop_back();
                if (!raw.empty() && raw.front() == L'"') raw.erase(0, 1);
                name = httpdetail::SafeFileName(raw);
            }
        }
    }
    // No usable name from the server: the URL's own.
    if (name.empty()) name = httpdetail::SafeFileName(httpdetail::UrlFileName(url));
    return !name.empty();
}

bool CCurlHttpFile::setLocalPathFromServer(const std::string& url, const std::wstring& folder) {
    std::wstring name;
    if (!getRemoteFileName(url, name, probeOptions())) {
        m_localPath.clear();
        return false;
    }
    const std::wstring dir = httpdetail::AbsoluteFolder(folder);
    const std::wstring full = dir + name;
    // The name may come from the server, so the joined path is checked again: it has to lie in the
    // chosen folder itself, not above or below it.
    if (!httpdetail::IsDirectlyInside(dir, full)) {
        m_localPath.clear();
        return false;
    }
    // With no folder given, the folder to create is taken from the finished path.
    const std::wstring makeDir = folder.empty() ? httpdetail::ParentFolder(full) : dir;
    if (CreateFolderTree(makeDir) != 0) {
        setLastErrFmt(L"Create Dir Err,%ls", (folder.empty() ? makeDir : folder).c_str());
        return false;
    }
    // Stored only once the folder exists, since opening the file later does not create it.
    m_localPath = full;
    return true;
}
