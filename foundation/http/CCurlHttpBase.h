#pragma once
#include <curl/curl.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/base/CUniteBase.h"

// One synchronous HTTP request per perform() over libcurl's easy interface;
// the body is kept in memory. GET by default. The easy handle and the header
// list are made by the first request and reused, so the connection is kept.
//
// An object is used by one thread at a time; isBusy() may be read from any
// thread. HTTPS checks the server's certificate and host name against the
// configured CA file, else the system's CA store. Only http and https
// addresses are accepted.
class CCurlHttpBase : public CUniteBase {
public:
    CCurlHttpBase();
    CCurlHttpBase(const char* url, const char* caFile, int connectTimeoutMs, int timeoutMs, bool verbose);
    ~CCurlHttpBase() override;
    CCurlHttpBase(const CCurlHttpBase&) = delete;
    CCurlHttpBase& operator=(const CCurlHttpBase&) = delete;

    void initMember() override;
    virtual bool init();
    // Blocks until the transfer ends. True when the response was received
    // completely, whatever its HTTP status (see getResponseCode). False with
    // the reason in getLastErr(); also false while another request of this
    // object runs ("busy").
    virtual bool perform();

    void setUrl(const std::string& url) { m_url = url; }
    const std::string& getUrl() const { return m_url; }
    void setOverrideUrl(const std::string& url) { m_overrideUrl = url; }
    const std::string& getOverrideUrl() const { return m_overrideUrl; }
    void setCAFile(const std::string& path) { m_caFile = path; }
    const std::string& getCAFile() const { return m_caFile; }
    void setProxy(const std::string& proxy) { m_proxy = proxy; }
    const std::string& getProxy() const { return m_proxy; }
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int getConnectTimeout() const { return m_connectTimeoutMs; }
    void setTimeout(int ms) { m_timeoutMs = ms; }
    int getTimeout() const { return m_timeoutMs; }
    void setVerbose(bool verbose) { m_verbose = verbose; }
    bool isVerbose() const { return m_verbose; }

    // The received bytes followed by a NUL; valid until the next request.
    const char* getResponseData() const { return m_response.c_str(); }
    size_t getResponseSize() const { return m_response.size(); }
    void getResponse(std::string& out) const { out = m_response; }
    void releaseResponse() { std::string().swap(m_response); }
    // The HTTP status of the last response (CURLINFO_RESPONSE_CODE); 0 when none arrived.
    long getResponseCode() const { return m_responseCode; }

    // Any thread.
    bool isBusy() const { return m_inUse.load() || m_busy.load(); }
    void setInUse(bool inUse) { m_inUse.store(inUse); }
    bool isFinished() const { return m_finished; }
    int getCode() const { return m_code; }
    void setCode(int code) { m_code = code; }

    // Appends one request header line; false when libcurl cannot take it.
    virtual bool addHeader(const char* line);

protected:
    virtual bool doPerform();
    virtual bool uninitCurl(bool keep);
    virtual bool curSetOptPre();
    virtual bool curSetOpt();
    virtual bool curSetOptExt();
    virtual bool onPerformDone(CURLcode code);
    virtual bool freeHeader();
    virtual bool reset();
    virtual bool initCurl();
    virtual bool initHeader();
    virtual int onDebug(CURL* handle, curl_infotype type, char* data, size_t size);
    virtual size_t onWrite(char* data, size_t size, size_t count);

    // Sets one option; a refusal stores libcurl's code and text (replacing any
    // older text) and gives false.
    template <class T>
    bool setOpt(CURLoption option, T value) {
        const CURLcode code = curl_easy_setopt(m_curl, option, value);
        if (code == CURLE_OK) return true;
        storeOptionError(code);
        return false;
    }
    void storeOptionError(CURLcode code);
    // A failed transfer: libcurl's text after any older text, "\r\n" between.
    void storeTransferError(CURLcode code);
    void readResponseCode();

    // Held for the whole of doPerform so that a second request on the same
    // object is refused instead of running over the first one.
    class PerformClaim {
    public:
        explicit PerformClaim(CCurlHttpBase& owner);
        ~PerformClaim();
        explicit operator bool() const { return m_claimed; }

    private:
        CCurlHttpBase& m_owner;
        bool m_claimed;
    };
    bool refuseBusy();
    bool isPerforming() const { return m_performing.load(); }

    CURL* m_curl = nullptr;
    curl_slist* m_headers = nullptr;
    int m_connectTimeoutMs = 0;
    int m_timeoutMs = 0;
    bool m_verbose = false;
    std::string m_url;
    std::string m_overrideUrl;
    std::string m_caFile;
    std::string m_response;
    std::string m_proxy;
    std::atomic<bool> m_busy{false};
    bool m_finished = false;
    std::atomic<bool> m_inUse{false};
    int m_code = 0;
    long m_responseCode = 0;

private:
    static size_t WriteEntry(char* data, size_t size, size_t count, void* object);
    static int DebugEntry(CURL* handle, curl_infotype type, char* data, size_t size, void* object);

    std::atomic<bool> m_performing{false};
    std::atomic<std::thread::id> m_performThread{};
};
