#pragma once
// The one source of product and server values for the shell (versions,
// distribution channel, user and machine ids, server switches, the hosts of
// the maker's web services) and the helpers that reach those services: page
// addresses, statistics upload, customer service.
//
// Values start as built-in defaults and are then overlaid, member by member,
// by the product file "profile.json" beside the program and by the user's
// "$XDG_CONFIG_HOME/Tovanel/profile.json". Every getter may be called from
// any thread (the crash catcher reads ids while the process is crashing);
// values are guarded by one mutex and handed out as copies.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// QrPage: the companion-app page that the Android page's QR code opens.
enum class ProfileHostKind { Api, Ads, Feedback, Log, QrPage };

class CStatisticsUploader;

class ProductProfile {
public:
    // The process-wide profile, loaded from the files on first use.
    static ProductProfile& Instance();

    ProductProfile();  // built-in defaults only
    ~ProductProfile();
    ProductProfile(const ProductProfile&) = delete;
    ProductProfile& operator=(const ProductProfile&) = delete;

    // Back to the built-in defaults, then the product file and the user's file.
    void LoadDefaultFiles();
    // Back to the built-in defaults.
    void Reset();
    // Lays the members of one file over the current values. A missing file is
    // no error (true, nothing changes); an unreadable or malformed file changes
    // nothing and gives false. A member of the wrong kind, or a host that is
    // not an http(s) address, is skipped.
    bool LoadFile(const std::wstring& path);
    static std::wstring ProductFilePath();  // beside the program
    static std::wstring UserFilePath();     // in the user's configuration folder

    std::wstring GetLocalVersion() const;
    std::wstring GetLatestVersion() const;
    std::wstring GetChannelCode() const;
    std::wstring GetUserId() const;
    std::wstring GetMachineCode() const;
    std::wstring GetSessionId() const;
    // "ForceUpdate", "jcurl", ...: empty when unset.
    std::wstring GetServerSetting(const std::wstring& key) const;
    bool IsAdsEnabled() const;
    std::wstring GetStatisticsSwitch() const;
    // The feedback page's signing key; empty when none is configured.
    std::wstring GetFeedbackSignKey() const;
    std::wstring GetProductPageUrl() const;
    // The token the companion app proves itself with on the Wi-Fi link
    // ("wifi_token"); empty: the one the app ships with.
    std::wstring GetWifiHandshakeToken() const;
    // A JSON text about this program and system for the web pages.
    std::wstring GetSystemInfo() const;
    // Base address ending with "/".
    std::wstring GetHost(ProfileHostKind kind) const;

    // Hands one statistics record (compact JSON) to the uploader, which posts
    // it to the log host on a worker thread. UI thread; never blocks on the
    // network. Records beyond a bounded backlog are dropped.
    void SendStatistics(const std::wstring& logType, const std::wstring& json);
    // Waits until every handed record has been posted (or failed); false when
    // the time ran out first. Any thread.
    bool FlushStatistics(unsigned timeoutMs);
    // Stops and joins the upload worker; records not yet posted are dropped.
    // Called at shutdown and by the destructor.
    void StopStatistics();
    // The address statistics are posted to (the log host's upload path).
    std::wstring GetStatisticsUrl() const;

    // host + path + "param=" + the percent-encoded JSON text.
    std::wstring BuildPageUrl(const std::wstring& json, const std::wstring& path, const std::wstring& host) const;
    // BuildPageUrl + "&sign=" + hexadecimal HMAC-SHA256 of the JSON text's
    // UTF-8 bytes under the key. Without a key the address goes unsigned and
    // the service will refuse it, which the page then shows.
    std::wstring BuildSignedPageUrl(const std::wstring& json, const std::wstring& path, const std::wstring& host,
                                    const std::wstring& key) const;
    // The customer-service page for a product, a source tag and a flag.
    std::wstring BuildCustomerServiceUrl(const std::wstring& product, const std::wstring& source, int flag,
                                         const std::wstring& host) const;
    // Opens that page in the user's browser.
    void OpenCustomerService(const std::wstring& product, const std::wstring& source, int flag,
                             const std::wstring& host);
    // Replaces how an address is opened (default: the desktop's opener,
    // xdg-open). True when the opener started.
    using UrlOpener = std::function<bool(const std::wstring& url)>;
    void SetUrlOpener(UrlOpener opener);

private:
    struct Values {
        std::wstring localVersion;
        std::wstring latestVersion;
        std::wstring channelCode;
        std::wstring userId;
        std::wstring machineCode;
        std::wstring sessionId;
        std::wstring statisticsSwitch;
        std::wstring feedbackSignKey;
        std::wstring productPageUrl;
        std::wstring statisticsPath;
        bool adsEnabled = false;
        std::wstring hosts[5];
        std::wstring wifiToken;
        std::map<std::wstring, std::wstring> serverSettings;
    };
    static Values Defaults();

    mutable std::mutex m_mutex;
    Values m_values;                                   // guarded by m_mutex
    UrlOpener m_opener;                                // guarded by m_mutex
    std::shared_ptr<CStatisticsUploader> m_uploader;   // guarded by m_mutex; made on first record
};
