/*
 * Fetches one picture for a control, from a local file or over HTTP, into the holder it shares
 * with that control. Run repeats LoadOnce until a try succeeds, the tries run out or Stop is
 * called. A download tries two differently configured queries in turn, and a success is posted to
 * the host window. The atomic m_stop is the only link from Stop to a running transfer, which polls
 * it.
 */
#include "uikit/controls/CLoadFile.h"

#include <cwctype>

#include "foundation/http/CCurlHttpQuery.h"
#include "foundation/text/StringConvert.h"
#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "uikit/controls/CASyncBitmap.h"

namespace SOUI {

namespace {

constexpr wchar_t kFilePrefix[] = L"file:///";
constexpr size_t kFilePrefixLen = 8;

bool StartsWithFileUrl(const std::wstring& url) {
    if (url.size() < kFilePrefixLen) return false;
    for (size_t i = 0; i < kFilePrefixLen; ++i)
        if (static_cast<wchar_t>(std::towlower(url[i])) != kFilePrefix[i]) return false;
    return true;
}

// A GET that gives up when its owner stops or the body grows past the cap;
// `second` adds the options of the second back-end (direct connection, a
// browser agent, no cached copy, a receive time-out between reads).
class CPictureQuery : public CCurlHttpQuery {
public:
    CPictureQuery(const std::string& url, int connectMs, int totalMs, const std::atomic<bool>& stop, bool second,
                  int receiveMs)
        : CCurlHttpQuery(url.c_str(), nullptr, connectMs, totalMs, false), m_stop(stop), m_second(second),
          m_receiveMs(receiveMs) {}

protected:
    bool curSetOptExt() override {
        if (!setOpt(CURLOPT_NOPROGRESS, 0L)) return false;
        if (!setOpt(CURLOPT_XFERINFOFUNCTION, &CPictureQuery::Progress)) return false;
        if (!setOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this))) return false;
        // This limit acts on the size the server announces; onWrite counts the bytes that really
        // arrive.
        if (!setOpt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(CLoadFile::kMaxBodyBytes))) return false;
        if (!m_second) return true;
        if (!setOpt(CURLOPT_USERAGENT, CLoadFile::kSecondAgent)) return false;
        if (!setOpt(CURLOPT_NOPROXY, "*")) return false;
        if (!setOpt(CURLOPT_FRESH_CONNECT, 1L)) return false;
        if (!addHeader("Pragma: no-cache")) return false;
        if (m_receiveMs > 0) {
            // No byte for the receive time-out ends the transfer.
            if (!setOpt(CURLOPT_LOW_SPEED_LIMIT, 1L)) return false;
            // Milliseconds are rounded up to whole seconds, so 1500 becomes 2 and a small value
            // never becomes 0.
            if (!setOpt(CURLOPT_LOW_SPEED_TIME, static_cast<long>((m_receiveMs + 999) / 1000))) return false;
        }
        return true;
    }
    size_t onWrite(char* data, size_t size, size_t count) override {
        // Returning fewer bytes than were delivered makes libcurl abort the transfer.
        if (m_stop.load()) return 0;
        if (getResponseSize() + size * count > CLoadFile::kMaxBodyBytes) return 0;
        return CCurlHttpQuery::onWrite(data, size, count);
    }

private:
    // libcurl calls this even while no data arrives, so a stalled transfer can be stopped too; a
    // non-zero result aborts it.
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CPictureQuery*>(self)->m_stop.load() ? 1 : 0;
    }

    // A reference to the flag of the owning CLoadFile, so the query must not outlive it; Download
    // keeps the query on its stack.
    const std::atomic<bool>& m_stop;
    bool m_second;
    int m_receiveMs;
};

}  // namespace

CLoadFile::CLoadFile(HWND host, std::wstring url, std::shared_ptr<CASyncBitmap> holder, LPARAM control)
    : m_host(host), m_url(std::move(url)), m_holder(std::move(holder)), m_control(control) {}

// Each try may send two requests, so m_retries = 2 means up to four. With zero or less nothing is
// tried and the result is false.
bool CLoadFile::Run() {
    for (int attempt = 0; attempt < m_retries; ++attempt) {
        if (m_stop.load()) break;
        if (LoadOnce()) return true;
    }
    return false;
}

// Only raises the flag and does not wait; Run may still be busy when this returns.
bool CLoadFile::Stop() {
    m_stop.store(true);
    return true;
}

bool CLoadFile::LoadOnce() {
    bool result = false;
    if (StartsWithFileUrl(m_url)) {
        // Only the lower-case prefix is taken off, and with it only "file://":
        // the path keeps its leading "/" (absolute on this system).
        std::wstring path = m_url;
        const std::wstring prefix = L"file://";
        for (size_t at = path.find(kFilePrefix); at != std::wstring::npos; at = path.find(kFilePrefix, at + 1))
            path.erase(at, prefix.size());
        result = m_holder->LoadFromFile(path);
        if (result) m_holder->AddState(CASyncBitmap::kStateLoaded);
    } else {
        result = DownloadCurl();
        if (!result && !m_stop.load()) result = DownloadWinInet();
    }
    // Posted rather than sent, so this thread does not wait for the window's thread.
    if (result && !m_stop.load() && ::IsWindow(m_host)) ::PostMessageW(m_host, UM_IMAGE_LOADED, 0, m_control);
    return result;
}

bool CLoadFile::Download(bool second) {
    if (m_url.empty() || m_stop.load()) return false;
    const std::string url = Unicode2Utf8Str(m_url);
    // The first query takes m_receiveTimeoutMs as its total time; the second passes 0 there and
    // uses the value as its stall limit instead.
    CPictureQuery query(url, m_connectTimeoutMs, second ? 0 : m_receiveTimeoutMs, m_stop, second,
                        m_receiveTimeoutMs);
    if (!query.perform()) return false;
    if (m_stop.load()) return false;
    // A body that is not an image still gives true here, so it causes neither the second query nor
    // another try; an empty body gives false.
    if (!m_holder->LoadFromMemory(query.getResponseData(), query.getResponseSize())) return false;
    if (m_stop.load()) return false;
    // Set after the picture is stored, so a reader that sees the state does not come too early for
    // the result.
    m_holder->AddState(CASyncBitmap::kStateLoaded);
    return true;
}

bool CLoadFile::DownloadCurl() { return Download(false); }

// Runs the same libcurl query class as DownloadCurl, just with the second set of options.
bool CLoadFile::DownloadWinInet() { return Download(true); }

}  // namespace SOUI
