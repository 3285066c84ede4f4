#pragma once
// The crash observer that reports the first crash of a run to the log host as
// one form POST ("exception", "mcode", "uid", "vform"). The crash-catch
// library calls OnException on a thread of its choosing; on Linux that is the
// reporter process it started at registration, outside the crashing code.
#include <map>
#include <string>

#include "shell/crash/CDumpCatchObserverBase.h"

class ProductProfile;

class CBLLDumpCatchUpload : public CDumpCatchObserverBase {
public:
    // The report's connect and total time-outs: the crash path must not wait
    // on the network without bound.
    static constexpr int kConnectTimeoutMs = 3000;
    static constexpr int kTotalTimeoutMs = 10000;

    // Reads the process-wide product profile at report time.
    CBLLDumpCatchUpload();
    // Reads this profile instead (tests); it must outlive the uploader.
    explicit CBLLDumpCatchUpload(ProductProfile& profile);
    ~CBLLDumpCatchUpload() override;

    // Sends the report once per run; always 1.
    int OnException(EXCEPTION_POINTERS* pointers, const char* text) override;
    void SetUserInfo(const char* vform, const char* uid, const char* mcode) override;

    void SetTimeouts(int connectMs, int totalMs);
    int GetUploadCount() const { return m_uploads; }
    const std::map<std::string, std::string>& GetFields() const { return m_fields; }

    // The log host's report address.
    std::string ReportUrl() const;
    // True when ids may travel to this address: https, or plain http to this
    // machine's loopback.
    static bool MayCarryIds(const std::string& url);

private:
    ProductProfile* m_profile;
    int m_uploads = 0;
    std::map<std::string, std::string> m_fields;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    int m_totalTimeoutMs = kTotalTimeoutMs;
};
