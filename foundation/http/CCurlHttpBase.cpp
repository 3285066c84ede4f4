/*
 * Runs one blocking libcurl transfer per perform() and gathers the body in memory. doPerform takes
 * a claim, lets init() clear the last result and make the handle and headers if needed, sets the
 * options and then runs the transfer. Incoming data comes back through static entry functions to
 * virtual handlers, so a derived class can redirect it. The easy handle and header list outlive a
 * request, which is why options that vary between requests have to be set again even when they are
 * off.
 */
#include "foundation/http/CCurlHttpBase.h"

#include "foundation/debug/CDebugStr.h"
#include "foundation/http/CCurlHttpGlobal.h"
#include "foundation/http/HttpPathAndUrl.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/UrlUtil.h"

CCurlHttpBase::CCurlHttpBase() { CCurlHttpBase::initMember(); }

CCurlHttpBase::CCurlHttpBase(const char* url, const char* caFile, int connectTimeoutMs, int timeoutMs, bool verbose) {
    CCurlHttpBase::initMember();
    m_url = url ? url : "";
    m_caFile = caFile ? caFile : "";
    m_connectTimeoutMs = connectTimeoutMs;
    m_timeoutMs = timeoutMs;
    m_verbose = verbose;
}

// The destructor passes false to free the handle and headers, while reset() passes true and so
// keeps them for the next request.
CCurlHttpBase::~CCurlHttpBase() { CCurlHttpBase::uninitCurl(false); }

void CCurlHttpBase::initMember() {
    CCurlHttpGlobal::init();
    m_curl = nullptr;
    m_headers = nullptr;
    m_connectTimeoutMs = 0;
    m_timeoutMs = 0;
    m_verbose = false;
    m_busy = false;
    m_finished = false;
    m_inUse = false;
    m_code = 0;
    m_responseCode = 0;
}

bool CCurlHttpBase::init() {
    if (!reset()) return false;
    if (!initCurl()) return false;
    return initHeader();
}

bool CCurlHttpBase::perform() {
    // The claim taken inside clears the flag again as its last step.
    m_inUse = true;
    return doPerform();
}

CCurlHttpBase::PerformClaim::PerformClaim(CCurlHttpBase& owner) : m_owner(owner) {
    // compare_exchange_strong needs a variable it can overwrite. Of two competing calls just one
    // turns the flag from false to true; the other keeps m_claimed false, and its destructor then
    // changes nothing.
    bool expected = false;
    m_claimed = owner.m_performing.compare_exchange_strong(expected, true);
    if (m_claimed) owner.m_performThread = std::this_thread::get_id();
}

CCurlHttpBase::PerformClaim::~PerformClaim() {
    if (!m_claimed) return;
    // Both fields are cleared while the claim is still held. Once m_performing falls, another
    // thread may claim the object and store its own id, which a later clear would wipe out.
    m_owner.m_inUse = false;
    m_owner.m_performThread = std::thread::id();
    // The last touch of the object: a destructor waiting for the request to
    // end may free it as soon as this is seen.
    m_owner.m_performing = false;
}

bool CCurlHttpBase::refuseBusy() {
    // The texts belong to the running request; only a call made from inside
    // it (a callback) may write them.
    if (m_performThread.load() == std::this_thread::get_id()) setLastErr(L"busy");
    return false;
}

bool CCurlHttpBase::doPerform() {
    // The claim is a local, so every return below releases it. It covers the option set-up too,
    // whereas m_busy marks the transfer alone.
    PerformClaim claim(*this);
    if (!claim || m_busy) return refuseBusy();
    if (!init()) return false;
    if (!curSetOptPre()) return false;
    if (!curSetOpt()) return false;
    if (!curSetOptExt()) return false;

    m_busy = true;
    const CURLcode code = curl_easy_perform(m_curl);
    readResponseCode();
    // Called after failed transfers as well, so that an override can release what it holds; its
    // result counts only when libcurl reports success.
    const bool doneOk = onPerformDone(code);
    if (code != CURLE_OK) {
        m_code = code;
        m_busy = false;
        storeTransferError(code);
        return false;
    }
    m_busy = false;
    if (!doneOk) return false;
    m_finished = true;
    return true;
}

void CCurlHttpBase::readResponseCode() {
    long status = 0;
    if (curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) m_responseCode = status;
}

void CCurlHttpBase::storeOptionError(CURLcode code) {
    m_code = code;
    setLastErr(Acsi2WideByteStr(curl_easy_strerror(code)));
}

void CCurlHttpBase::storeTransferError(CURLcode code) {
    const std::wstring text = Acsi2WideByteStr(curl_easy_strerror(code));
    // A handler may already have stored the real cause. If onWrite left "http status 404",
    // libcurl's general write error is added on a second line instead of replacing it.
    const std::wstring old = getLastErr();
    if (old.empty()) setLastErr(text);
    else setLastErr(old + L"\r\n" + text);
}

bool CCurlHttpBase::uninitCurl(bool keep) {
    if (keep) return true;
    freeHeader();
    if (m_curl) curl_easy_cleanup(m_curl);
    m_curl = nullptr;
    return true;
}

bool CCurlHttpBase::curSetOptPre() {
    // Null and "" differ for libcurl: null leaves the proxy environment variables in force, while
    // an empty string switches proxies off altogether.
    if (!setOpt(CURLOPT_PROXY, m_proxy.empty() ? static_cast<const char*>(nullptr) : m_proxy.c_str())) return false;
    // Both branches set all three options, because a verbose request would otherwise leave its
    // callback on the reused handle.
    if (m_verbose) {
        if (!setOpt(CURLOPT_VERBOSE, 1L)) return false;
        if (!setOpt(CURLOPT_DEBUGFUNCTION, &CCurlHttpBase::DebugEntry)) return false;
        if (!setOpt(CURLOPT_DEBUGDATA, static_cast<void*>(this))) return false;
    } else {
        if (!setOpt(CURLOPT_VERBOSE, 0L)) return false;
        if (!setOpt(CURLOPT_DEBUGFUNCTION, static_cast<curl_debug_callback>(nullptr))) return false;
        if (!setOpt(CURLOPT_DEBUGDATA, static_cast<void*>(nullptr))) return false;
    }
    // A non-empty override address wins over m_url. The local string may end with this function,
    // since libcurl copies string options.
    const std::string url = UrlNormalize(m_overrideUrl.empty() ? m_url : m_overrideUrl, true);
    if (!setOpt(CURLOPT_URL, url.c_str())) return false;
    // Addresses come from outside (servers, settings): never let one read a
    // local file or speak another protocol.
    if (!setOpt(CURLOPT_PROTOCOLS_STR, "http,https")) return false;
    if (!setOpt(CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr))) return false;
    if (!setOpt(CURLOPT_WRITEFUNCTION, &CCurlHttpBase::WriteEntry)) return false;
    if (!setOpt(CURLOPT_WRITEDATA, static_cast<void*>(this))) return false;
    if (!setOpt(CURLOPT_SSL_VERIFYPEER, 1L)) return false;
    if (!setOpt(CURLOPT_SSL_VERIFYHOST, 2L)) return false;
    if (!m_caFile.empty() && !setOpt(CURLOPT_CAINFO, m_caFile.c_str())) return false;
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    if (!setOpt(CURLOPT_NOSIGNAL, 1L)) return false;
    // Both time-outs are set on every request (0 = libcurl's default / no
    // limit), so a limit of an earlier request never stays on the reused handle.
    if (!setOpt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_connectTimeoutMs))) return false;
    if (!setOpt(CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeoutMs))) return false;
    // Unlike strings, the list is not copied by libcurl, so m_headers must stay alive until the
    // transfer has ended.
    if (m_headers && !setOpt(CURLOPT_HTTPHEADER, m_headers)) return false;
    return true;
}

bool CCurlHttpBase::curSetOpt() { return true; }

bool CCurlHttpBase::curSetOptExt() { return true; }

bool CCurlHttpBase::onPerformDone(CURLcode) { return true; }

bool CCurlHttpBase::freeHeader() {
    if (m_headers) curl_slist_free_all(m_headers);
    m_headers = nullptr;
    return true;
}

bool CCurlHttpBase::addHeader(const char* line) {
    // On failure curl_slist_append returns null and leaves the old list intact. Assigning straight
    // to m_headers would lose that list.
    curl_slist* grown = curl_slist_append(m_headers, line);
    if (!grown) return false;
    m_headers = grown;
    return true;
}

bool CCurlHttpBase::reset() {
    setLastErr(L"");
    uninitCurl(true);
    m_response.clear();
    m_busy = false;
    m_finished = false;
    m_code = 0;
    m_responseCode = 0;
    return true;
}

bool CCurlHttpBase::initCurl() {
    if (m_curl) return true;
    m_curl = curl_easy_init();
    if (!m_curl) {
        setLastErr(L"Error:无法初始化curl,CCurlHttpBase::initCurl");
        return false;
    }
    return true;
}

bool CCurlHttpBase::initHeader() {
    // The two default lines go only into an empty list; lines added before the first request
    // therefore stand alone.
    if (m_headers) return true;
    addHeader("Connection: keep-alive");
    addHeader("Cache-Control: no-cache");
    return true;
}

int CCurlHttpBase::onDebug(CURL*, curl_infotype type, char* data, size_t size) {
    // libcurl's debug data has no closing NUL, so the length must come from size.
    const std::string narrow(data ? data : "", data ? size : 0);
    std::wstring wide;
    Acsi2WideByte(narrow, wide);
    CDebugStr::Output(L"Type:%d,%ls", static_cast<int>(type), wide.c_str());
    return 0;
}

size_t CCurlHttpBase::onWrite(char* data, size_t size, size_t count) {
    // libcurl ends the transfer with a write error when the returned count differs from the bytes
    // it offered.
    if (!data || size == 0 || count == 0) return static_cast<size_t>(-1);
    m_response.append(data, size * count);
    return size * count;
}

size_t CCurlHttpBase::WriteEntry(char* data, size_t size, size_t count, void* object) {
    // libcurl takes a plain function pointer, so the object travels as CURLOPT_WRITEDATA and the
    // virtual call picks the derived handler.
    return static_cast<CCurlHttpBase*>(object)->onWrite(data, size, count);
}

int CCurlHttpBase::DebugEntry(CURL* handle, curl_infotype type, char* data, size_t size, void* object) {
    return static_cast<CCurlHttpBase*>(object)->onDebug(handle, type, data, size);
}
