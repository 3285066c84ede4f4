#pragma once
// Usage statistics: builds one record per event and hands it to the product
// profile's statistics sink. Events go out only while the service's
// statistics switch is "1". UI thread only.
#include <cstdint>
#include <map>
#include <string>

#include "shell/statistics/CCodeData.h"
#include "shell/statistics/FrameUsageRecord.h"

class CBLLCollectReport {
public:
    // The reporter, made on first use, never destroyed.
    static CBLLCollectReport& Instance();

    // A context value; an absent key is added with an empty value first.
    std::wstring GetValue(const std::wstring& key);
    void SetValue(const std::wstring& key, const std::wstring& value);

    // The statistics switch is exactly "1".
    bool IsCollectEnabled() const;
    // Serialises the record and hands it to the profile with the log type.
    void Send(const std::wstring& logType, CCodeData& record);

    // A web page that failed to load (its address as Base64 of its UTF-8).
    void ReportLoadWebPageFail(const std::wstring& url);
    // The rating invitation; sent whatever the switch says.
    void ReportInvitation();
    // Forwards a ready-made record {"log_type": ..., "log_content": {...}};
    // with defaultWindow an empty "window" of the content becomes "MainWnd".
    // Malformed text sends nothing.
    void ParseCollectConfig(const std::string& utf8Json, bool defaultWindow);

private:
    CBLLCollectReport();

    std::map<std::wstring, std::wstring> m_values;
};

// Events of the mirror windows. iPhone: the mirrored phone is an iPhone.
void ReportMirrorSetting(int resolutionIndex, int frameRateIndex, bool iPhone);
void ReportMirrorUsage(const FrameUsageRecord* usage, bool iPhone);
void ReportRecordSetting(int formatIndex, int qualityIndex, bool sound, int64_t startTime, bool iPhone);
void ReportScreenshotSetting(int formatIndex, bool iPhone);
