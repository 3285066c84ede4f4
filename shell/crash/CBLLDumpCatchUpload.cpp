/*
 * Turns one crash into a form post to the log host and shows the answer, or the post's error, in a
 * message box. OnException takes the ids from the profile, blanks them when MayCarryIds refuses
 * the address, adds the exception record to the text and posts m_fields. It allocates, locks and
 * waits on the network, so it must not run inside a signal handler. Where the catcher forks its
 * reporter at registration, only settings made before that reach the copy that reports.
 */
#include "shell/crash/CBLLDumpCatchUpload.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "foundation/http/CCurlHttpPost.h"
#include "foundation/hooks/MessageBoxPort.h"
#include "foundation/system/CSysInfo.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/UrlUtil.h"
#include "shell/profile/ProductProfile.h"

// Null stands for the process-wide profile, which is looked up at report time and not here.
CBLLDumpCatchUpload::CBLLDumpCatchUpload() : m_profile(nullptr) {}

CBLLDumpCatchUpload::CBLLDumpCatchUpload(ProductProfile& profile) : m_profile(&profile) {}

CBLLDumpCatchUpload::~CBLLDumpCatchUpload() = default;

void CBLLDumpCatchUpload::SetUserInfo(const char* vform, const char* uid, const char* mcode) {
    m_fields["vform"] = vform ? vform : "";
    m_fields["uid"] = uid ? uid : "";
    m_fields["mcode"] = mcode ? mcode : "";
}

void CBLLDumpCatchUpload::SetTimeouts(int connectMs, int totalMs) {
    m_connectTimeoutMs = connectMs;
    m_totalTimeoutMs = totalMs;
}

std::string CBLLDumpCatchUpload::ReportUrl() const {
    ProductProfile& profile = m_profile ? *m_profile : ProductProfile::Instance();
    return Unicode2Utf8Str(profile.GetHost(ProfileHostKind::Log)) + "DoLoadLog.php";
}

// The scheme and host are compared in lower case, and a scheme other than these two is refused.
bool CBLLDumpCatchUpload::MayCarryIds(const std::string& url) {
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.rfind("https://", 0) == 0) return true;
    if (lower.rfind("http://", 0) != 0) return false;
    std::string host = lower.substr(7, lower.find_first_of("/?#", 7) - 7);
    // Text before the last '@' is user info, not the host, so "localhost@other" has to be judged
    // as "other".
    if (const size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (!host.empty() && host[0] == '[') {
        // An IPv6 host has colons of its own, so it is cut at the bracket: "[::1]:8080" becomes
        // "[::1]". Without a closing bracket the host becomes empty and is refused.
        host = host.substr(0, host.find(']') + 1);
    } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
        host.erase(colon);
    }
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 written as a plain dotted address.
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 && b < 256 &&
           c < 256 && d < 256;
}

int CBLLDumpCatchUpload::OnException(EXCEPTION_POINTERS* pointers, const char* text) {
    // One report per run.
    if (m_uploads > 0) return 1;
    // Counted before the post is tried, so a failed post also uses up the run's one report.
    ++m_uploads;

    ProductProfile& profile = m_profile ? *m_profile : ProductProfile::Instance();
    const std::string url = ReportUrl();
    std::string exception = Acsi2Utf8Str(text ? text : "");
    m_fields["vform"] = Unicode2Utf8Str(profile.GetChannelCode());
    m_fields["uid"] = Unicode2Utf8Str(profile.GetUserId());
    m_fields["mcode"] = Unicode2Utf8Str(profile.GetMachineCode());
    // The ids identify the user: never in the clear to another machine.
    if (!MayCarryIds(url)) {
        // The keys stay in the form with empty values.
        m_fields["uid"].clear();
        m_fields["mcode"].clear();
    }
    if (pointers && pointers->ExceptionRecord) {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        const std::string sysName = Unicode2Utf8Str(CSysInfo::GetOSName());
        // The address as Windows prints "%p" (upper-case digits, no "0x" of its
        // own); glibc's "%p" would write "0x0x...".
        char line[512];
        // The output is bounded by the buffer, so a long system name shortens the line instead of
        // overrunning it.
        std::snprintf(line, sizeof line,
                      "ExceptionCode:0x%08x,ExceptionFlags:0x%08x,SysName:%s,ExceptionAddress:0x%016llX,"
                      "NumberParameters:0x%08x\n\n\n",
                      static_cast<unsigned>(record.ExceptionCode), static_cast<unsigned>(record.ExceptionFlags),
                      sysName.c_str(),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)), static_cast<unsigned>(record.NumberParameters));
        exception += line;
    }
    m_fields["exception"] = exception;

    CCurlHttpPost post(url.c_str(), "", m_connectTimeoutMs, m_totalTimeoutMs, false);
    post.setPostData(MapToQueryString(m_fields, true));
    if (post.perform()) {
        ShowMessageBox(nullptr, Utf82UnicodeStr(std::string(post.getResponseData(), post.getResponseSize())), L"提示",
                       MB_SYSTEMMODAL);
    } else {
        ShowMessageBox(nullptr, post.getLastErr(), L"错误", MB_SYSTEMMODAL);
    }
    return 1;
}
