/*
 * Keeps the program's settings in one Values object and builds page addresses and statistics posts
 * from them. Defaults are laid down first, then the product file and the user's file, so a later
 * file wins member by member. Readers get copies made under m_mutex. Code that needs several
 * settings calls the accessors one by one without holding the lock, because they take it
 * themselves. Statistics go to an uploader created with the first record and shared by pointer, so
 * that sending, flushing and stopping can overlap.
 */
#include "shell/profile/ProductProfile.h"

#include <json/reader.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cerrno>
#include <memory>
#include <sstream>

#include "foundation/config/CjJsonCpp.h"
#include "foundation/config/JsonFunctions.h"
#include "foundation/debug/CDebugStr.h"
#include "foundation/process/CChildProcess.h"
#include "foundation/system/CSysInfo.h"
#include "foundation/system/SystemFunctions.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "foundation/text/UrlUtil.h"
#include "foundation/utility/PathUtil.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/AtomicFile.h"
#include "platform/XdgDirs.h"
#include "shell/profile/CStatisticsUploader.h"

namespace {

// LoadFile stores a host under its index here and GetHost reads it by enum value, so this order
// must match ProfileHostKind.
const char* const kHostNames[] = {"api", "ads", "feedback", "log", "qrpage"};
constexpr int kHostCount = 5;

bool IsWebAddress(const std::wstring& url) {
    return url.rfind(L"https://", 0) == 0 || url.rfind(L"http://", 0) == 0;
}

// An empty address stays empty and does not turn into a lone "/".
std::wstring WithSlash(std::wstring url) {
    if (!url.empty() && url.back() != L'/') url += L'/';
    return url;
}

// A scalar member as text; false for objects and arrays.
bool ScalarText(const Json::Value& v, std::wstring& out) {
    // Null is refused as well, so a null in a file leaves the earlier value in place.
    if (v.isObject() || v.isArray() || v.isNull()) return false;
    std::string text;
    if (!JsonValueToText(v, text)) return false;
    out = Utf82UnicodeStr(text);
    return true;
}

// Gives 64 lower-case hex digits for the 32-byte digest, or empty text when the HMAC call fails.
std::string HmacSha256Hex(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length))
        return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

// True means only that the opener was started, not that a page was shown.
bool OpenWithDesktop(const std::wstring& url) {
    CChildProcess opener;
    if (opener.StartShell(url, {}, false) != CHILD_START_OK) return false;
    opener.CloseProcess();  // xdg-open hands over to the browser; nobody waits for it
    return true;
}

}  // namespace

ProductProfile& ProductProfile::Instance() {
    static ProductProfile instance;
    // A function-local static is initialised once, even with several threads calling, so the files
    // are read before the first caller gets the reference.
    static const bool loaded = (instance.LoadDefaultFiles(), true);
    (void)loaded;
    return instance;
}

// A profile made directly holds the defaults only; files are read by LoadFile or LoadDefaultFiles.
ProductProfile::ProductProfile() : m_values(Defaults()), m_opener(OpenWithDesktop) {}

// Joins the worker thread while the other members still exist.
ProductProfile::~ProductProfile() { StopStatistics(); }

// The version stays empty when the program's path or its version cannot be read.
ProductProfile::Values ProductProfile::Defaults() {
    Values v;
    std::wstring module;
    FileVersionNumbers own;
    if (GetModulePath(module) && ReadOwnVersion(module, own))
        v.localVersion = FormatW(L"%d.%d.%d", own.major, own.minor, own.build);
    v.channelCode = L"tovanel_linux";
    v.machineCode = WinUtil::Utf8ToUnicode(WinUtil::GetMachineIdText());
    // Off until the service says otherwise: nothing leaves the PC unasked.
    v.statisticsSwitch = L"0";
    v.adsEnabled = false;
    v.statisticsPath = L"DoCollectLog.php";
    v.hosts[static_cast<int>(ProfileHostKind::Api)] = L"https://api.tovanel.com/";
    v.hosts[static_cast<int>(ProfileHostKind::Ads)] = L"https://ads.tovanel.com/";
    v.hosts[static_cast<int>(ProfileHostKind::Feedback)] = L"https://feedback.tovanel.com/";
    v.hosts[static_cast<int>(ProfileHostKind::Log)] = L"https://log.tovanel.com/";
    v.hosts[static_cast<int>(ProfileHostKind::QrPage)] = L"https://www.tovanel.com/";
    return v;
}

std::wstring ProductProfile::ProductFilePath() {
    std::wstring dir;
    if (!GetModuleDir(dir)) return {};
    if (dir.back() != L'/') dir += L'/';
    return dir + L"profile.json";
}

std::wstring ProductProfile::UserFilePath() {
    const std::string home = XdgDirs::ConfigHome();
    if (home.empty()) return {};
    return Utf82UnicodeStr(home) + L"/Tovanel/profile.json";
}

void ProductProfile::Reset() {
    // Worked out before the lock is taken, so that readers do not wait for the version and machine
    // id lookups.
    Values defaults = Defaults();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values = std::move(defaults);
}

void ProductProfile::LoadDefaultFiles() {
    Reset();
    // The user's file comes second so that its members override the product's. An empty path means
    // the folder is unknown and is skipped.
    for (const std::wstring& path : {ProductFilePath(), UserFilePath()}) {
        if (!path.empty() && !LoadFile(path))
            CDebugStr::Output(L"ProductProfile: %ls is not a valid profile file", path.c_str());
    }
}

// Lays one file over the current values. False means the file could not be read or is not a JSON
// object, and the values are then unchanged.
bool ProductProfile::LoadFile(const std::wstring& path) {
    std::string text;
    int error = 0;
    // A missing file counts as success, since both profile files are optional; another read error
    // does not.
    if (!AtomicFile::ReadAll(Unicode2Utf8Str(path), text, &error)) return error == ENOENT;

    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) return false;

    std::lock_guard<std::mutex> lock(m_mutex);
    // Members absent from the file keep their current value because the work starts from a copy.
    // The lock is held until the copy is stored, so two loads at once cannot lose each other's
    // changes.
    Values v = m_values;
    const struct {
        const char* name;
        std::wstring* field;
    } texts[] = {
        {"local_version", &v.localVersion},         {"latest_version", &v.latestVersion},
        {"channel_code", &v.channelCode},           {"user_id", &v.userId},
        {"machine_code", &v.machineCode},           {"session_id", &v.sessionId},
        {"statistics_switch", &v.statisticsSwitch}, {"feedback_sign_key", &v.feedbackSignKey},
        {"product_page_url", &v.productPageUrl},    {"statistics_path", &v.statisticsPath},
        {"wifi_token", &v.wifiToken},
    };
    for (const auto& t : texts) {
        std::wstring value;
        // An object, array or null under a known name is ignored and the field keeps its value.
        if (root.isMember(t.name) && ScalarText(root[t.name], value)) *t.field = value;
    }
    if (root.isMember("ads_enabled")) {
        const Json::Value& ads = root["ads_enabled"];
        // Text must be exactly "1" or "true"; other text, such as "TRUE", switches ads off. A
        // whole number switches them on unless it is 0. Other types, null among them, leave the
        // value as it was.
        if (ads.isBool()) v.adsEnabled = ads.asBool();
        else if (ads.isString()) v.adsEnabled = ads.asString() == "1" || ads.asString() == "true";
        else if (ads.isIntegral()) v.adsEnabled = ads.asLargestInt() != 0;
    }
    if (root.isMember("hosts") && root["hosts"].isObject()) {
        const Json::Value& hosts = root["hosts"];
        for (int i = 0; i < kHostCount; ++i) {
            std::wstring host;
            if (!hosts.isMember(kHostNames[i]) || !ScalarText(hosts[kHostNames[i]], host)) continue;
            // Hosts are stored with a closing slash, which GetStatisticsUrl and the crash report's
            // address rely on when they append a file name directly. A refused host leaves the
            // earlier one in force.
            if (IsWebAddress(host)) v.hosts[i] = WithSlash(host);
            else CDebugStr::Output(L"ProductProfile: host %ls is no http(s) address", host.c_str());
        }
    }
    if (root.isMember("server_settings") && root["server_settings"].isObject()) {
        const Json::Value& settings = root["server_settings"];
        for (const std::string& name : settings.getMemberNames()) {
            std::wstring value;
            // Settings are merged by name: a later file can replace or add an entry but cannot
            // remove one.
            if (ScalarText(settings[name], value)) v.serverSettings[Utf82UnicodeStr(name)] = value;
        }
    }
    m_values = std::move(v);
    return true;
}

// Returns a copy made under the lock, because LoadFile or Reset on another thread may replace the
// strings. The plain accessors below work the same way.
std::wstring ProductProfile::GetLocalVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.localVersion;
}

std::wstring ProductProfile::GetLatestVersion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.latestVersion;
}

std::wstring ProductProfile::GetChannelCode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.channelCode;
}

std::wstring ProductProfile::GetUserId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.userId;
}

std::wstring ProductProfile::GetMachineCode() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.machineCode;
}

std::wstring ProductProfile::GetSessionId() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.sessionId;
}

std::wstring ProductProfile::GetServerSetting(const std::wstring& key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks up without inserting; an unknown key gives empty text, which a caller cannot tell from
    // an empty setting.
    auto it = m_values.serverSettings.find(key);
    return it == m_values.serverSettings.end() ? std::wstring() : it->second;
}

bool ProductProfile::IsAdsEnabled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.adsEnabled;
}

std::wstring ProductProfile::GetStatisticsSwitch() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.statisticsSwitch;
}

std::wstring ProductProfile::GetFeedbackSignKey() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.feedbackSignKey;
}

std::wstring ProductProfile::GetProductPageUrl() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.productPageUrl;
}

std::wstring ProductProfile::GetWifiHandshakeToken() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.wifiToken;
}

std::wstring ProductProfile::GetHost(ProfileHostKind kind) const {
    const int index = static_cast<int>(kind);
    // A kind outside the table gives empty text instead of reading past the array.
    if (index < 0 || index >= kHostCount) return {};
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.hosts[index];
}

std::wstring ProductProfile::GetStatisticsUrl() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Host and path are read under one lock, so they belong to the same state of the profile. The
    // host already ends in a slash, so the path should not begin with one.
    return m_values.hosts[static_cast<int>(ProfileHostKind::Log)] + m_values.statisticsPath;
}

std::wstring ProductProfile::GetSystemInfo() const {
    CjJsonCpp info;
    // m_mutex must not be held here, since each accessor locks it and it is not recursive. A
    // reload between two calls can therefore mix old and new values.
    info.SetString(L"app_version", GetLocalVersion());
    info.SetString(L"os", CSysInfo::GetOSName());
    info.SetString(L"os_bits", FormatW(L"%d", CSysInfo::GetOSBits()));
    info.SetString(L"vform", GetChannelCode());
    return info.ToWString();
}

// Queues one record and returns without waiting for the network; a record dropped by a full
// backlog is not reported to the caller.
void ProductProfile::SendStatistics(const std::wstring& logType, const std::wstring& json) {
    std::map<std::string, std::string> form = {
        {"log_type", Unicode2Utf8Str(logType)}, {"log_content", Unicode2Utf8Str(json)},
        {"vform", Unicode2Utf8Str(GetChannelCode())}, {"uid", Unicode2Utf8Str(GetUserId())},
        {"mcode", Unicode2Utf8Str(GetMachineCode())}, {"ver", Unicode2Utf8Str(GetLocalVersion())},
    };
    const std::string body = MapToQueryString(form, true);
    const std::string url = Unicode2Utf8Str(GetStatisticsUrl());
    std::shared_ptr<CStatisticsUploader> uploader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Created on first use, so a run that sends no statistics starts no worker thread.
        if (!m_uploader) m_uploader = std::make_shared<CStatisticsUploader>();
        // This second owner keeps the uploader alive if StopStatistics takes it out of the member
        // before Post is called.
        uploader = m_uploader;
    }
    // A Stop on another thread meanwhile only makes this record be dropped.
    uploader->Post(url, body);
}

bool ProductProfile::FlushStatistics(unsigned timeoutMs) {
    std::shared_ptr<CStatisticsUploader> uploader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        uploader = m_uploader;
    }
    // With no uploader there is nothing to wait for, which counts as flushed. The wait runs
    // outside m_mutex so that readers are not held up for the time-out.
    return !uploader || uploader->Flush(timeoutMs);
}

void ProductProfile::StopStatistics() {
    std::shared_ptr<CStatisticsUploader> uploader;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moving leaves the member null, so a repeated stop does nothing, while a later
        // SendStatistics creates a new uploader.
        uploader = std::move(m_uploader);
    }
    // Stop joins the worker, so it is called after m_mutex is released; other threads can go on
    // reading the profile meanwhile.
    if (uploader) uploader->Stop();
}

std::wstring ProductProfile::BuildPageUrl(const std::wstring& json, const std::wstring& path,
                                          const std::wstring& host) const {
    std::wstring url = WithSlash(host) + path;
    // The path may bring its own query: "page" becomes "page?param=", "page?a=1" becomes
    // "page?a=1&param=", and "page?" or "page?a=1&" gets no further separator.
    if (url.find(L'?') == std::wstring::npos) url += L'?';
    else if (url.back() != L'?' && url.back() != L'&') url += L'&';
    return url + L"param=" + Utf82UnicodeStr(UrlEncode(Unicode2Utf8Str(json), false));
}

std::wstring ProductProfile::BuildSignedPageUrl(const std::wstring& json, const std::wstring& path,
                                                const std::wstring& host, const std::wstring& key) const {
    std::wstring url = BuildPageUrl(json, path, host);
    // Without a key the address is returned unsigned, with a line in the debug output, rather than
    // signed with an empty key.
    if (key.empty()) {
        CDebugStr::Output(L"ProductProfile: no signing key for %ls", path.c_str());
        return url;
    }
    // The signature covers the UTF-8 JSON before URL encoding, so a receiver has to decode "param"
    // before comparing.
    return url + L"&sign=" + Utf82UnicodeStr(HmacSha256Hex(Unicode2Utf8Str(key), Unicode2Utf8Str(json)));
}

std::wstring ProductProfile::BuildCustomerServiceUrl(const std::wstring& product, const std::wstring& source,
                                                     int flag, const std::wstring& host) const {
    const std::map<std::string, std::string> query = {
        {"product", Unicode2Utf8Str(product)},       {"source", Unicode2Utf8Str(source)},
        {"flag", std::to_string(flag)},              {"uid", Unicode2Utf8Str(GetUserId())},
        {"vform", Unicode2Utf8Str(GetChannelCode())},
    };
    // An empty host leaves an address without a scheme, which OpenCustomerService then refuses.
    return Utf82UnicodeStr(MakeUrlWithQuery(Unicode2Utf8Str(WithSlash(host)) + "Index/Customer/service", query, true));
}

void ProductProfile::OpenCustomerService(const std::wstring& product, const std::wstring& source, int flag,
                                         const std::wstring& host) {
    const std::wstring url = BuildCustomerServiceUrl(product, source, flag, host);
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The opener is copied and called with the lock released, so it may itself use the
        // profile, and a slow one does not block readers.
        opener = m_opener;
    }
    // The address is checked before the opener sees it. A refused address and a failed opener end
    // in the same debug line; the caller gets no result.
    if (!IsWebAddress(url) || !opener || !opener(url))
        CDebugStr::Output(L"ProductProfile: cannot open customer service %ls", url.c_str());
}

void ProductProfile::SetUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty opener restores the desktop one, so this setter cannot leave the profile without an
    // opener.
    m_opener = opener ? std::move(opener) : UrlOpener(OpenWithDesktop);
}
