/*
 * Turns events of the shell into statistics records and passes them to ProductProfile for upload.
 * A typical report checks the switch, starts from NewRecord, adds its own details under "ext_data"
 * and ends in Send; ParseCollectConfig instead forwards JSON that was built elsewhere. Send does
 * not look at the switch, so a new event has to test IsCollectEnabled itself. The only shared
 * state is the reporter's map of context values, which has no lock.
 */
#include "shell/statistics/CBLLCollectReport.h"

#include <json/reader.h>

#include <memory>

#include "foundation/codec/CBase64Ex.h"
#include "foundation/config/JsonFunctions.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "shell/profile/ProductProfile.h"

namespace {

const wchar_t* Platform(bool iPhone) { return iPhone ? L"iOS" : L"Android"; }

// A record with the members every event shares.
CCodeData NewRecord(const wchar_t* window) {
    CCodeData record;
    record.SetWindow(window);
    record.SetButton(L"");
    record.SetType(L"process");
    return record;
}

// The long long parameter widens the int32_t counters and the int64_t durations alike, so the
// argument matches %lld.
std::wstring Decimal(long long value) { return FormatW(L"%lld", value); }

}  // namespace

CBLLCollectReport& CBLLCollectReport::Instance() {
    // Held by a pointer that is not deleted, so no destructor runs at exit and late callers still
    // find a usable object.
    static CBLLCollectReport* reporter = new CBLLCollectReport();
    return *reporter;
}

CBLLCollectReport::CBLLCollectReport() {
    // Starting context: until SetValue replaces it, an invitation reports the module "other".
    m_values[L"function_module"] = L"other";
    m_values[L"trigger_position"] = L"title";
}

std::wstring CBLLCollectReport::GetValue(const std::wstring& key) { return m_values[key]; }

void CBLLCollectReport::SetValue(const std::wstring& key, const std::wstring& value) { m_values[key] = value; }

bool CBLLCollectReport::IsCollectEnabled() const {
    // Read afresh for each event, so a changed switch counts from the next one; an empty value or
    // "true" means off.
    return ProductProfile::Instance().GetStatisticsSwitch() == L"1";
}

void CBLLCollectReport::Send(const std::wstring& logType, CCodeData& record) {
    ProductProfile::Instance().SendStatistics(logType, record.ToWString());
}

void CBLLCollectReport::ReportLoadWebPageFail(const std::wstring& url) {
    if (!IsCollectEnabled()) return;
    CCodeData record = NewRecord(L"");
    record.AddExt(L"describe", L"load_web_page_fail");
    record.AddExt(L"url", CBase64Ex().EncodeText(url));
    Send(L"3", record);
}

void CBLLCollectReport::ReportInvitation() {
    CCodeData record = NewRecord(L"MainWnd");
    record.AddExt(L"event_type", L"invitation");
    record.AddExt(L"function_module", GetValue(L"function_module"));
    Send(L"1", record);
}

void CBLLCollectReport::ParseCollectConfig(const std::string& utf8Json, bool defaultWindow) {
    // Forwarded records are statistics like any other: not while switched off.
    if (!IsCollectEnabled()) return;
    Json::Value root;
    if (!ParseJsonText(utf8Json, root) || !root.isObject()) return;
    std::string logType;
    // A log type that cannot be turned into text is sent as empty; the record itself is not
    // dropped.
    if (root.isMember("log_type") && !JsonValueToText(root["log_type"], logType)) logType.clear();
    Json::Value content = root.isMember("log_content") ? root["log_content"] : Json::Value();
    if (defaultWindow && content.isObject()) {
        // On a non-const object, operator[] adds an absent member as null, so the null test below
        // covers both a missing and a null "window". A number or other non-string value stays as
        // it is. The isObject test must come first, since jsoncpp rejects a key lookup on a string
        // or an array.
        const Json::Value& window = content["window"];
        if (window.isNull() || (window.isString() && window.asString().empty())) content["window"] = "MainWnd";
    }
    ProductProfile::Instance().SendStatistics(Utf82UnicodeStr(logType), Utf82UnicodeStr(JsonToString(content, false)));
}

void ReportMirrorSetting(int resolutionIndex, int frameRateIndex, bool iPhone) {
    CBLLCollectReport& reporter = CBLLCollectReport::Instance();
    if (!reporter.IsCollectEnabled()) return;
    CCodeData record = NewRecord(L"MainWnd");
    record.AddExt(L"collect_module", L"mirror_setting");
    record.AddExt(L"platform", Platform(iPhone));
    // The indexes do not follow picture size: 1 is 720P, 2 is 480P, 3 is 2K. Index 0 and anything
    // out of range, say 7, report 1080P.
    record.AddExt(L"resolution", resolutionIndex == 1   ? L"720P"
                                 : resolutionIndex == 2 ? L"480P"
                                 : resolutionIndex == 3 ? L"2K"
                                                        : L"1080P");
    record.AddExt(L"frame_num", frameRateIndex == 1 ? L"60" : frameRateIndex == 2 ? L"无限制" : L"30");
    reporter.Send(L"1", record);
}

void ReportMirrorUsage(const FrameUsageRecord* usage, bool iPhone) {
    CBLLCollectReport& reporter = CBLLCollectReport::Instance();
    // The null test comes first because the counters are read through the pointer below.
    if (!usage || !reporter.IsCollectEnabled()) return;
    CCodeData record = NewRecord(L"FrameWnd");
    record.AddExt(L"collect_module", L"click_sub");
    record.AddExt(L"platform", Platform(iPhone));
    record.AddExt(L"fullscreen", Decimal(usage->fullscreen));
    record.AddExt(L"topwindow", Decimal(usage->topwindow));
    record.AddExt(L"screenshot", Decimal(usage->screenshot));
    record.AddExt(L"record", Decimal(usage->record));
    record.AddExt(L"paint", Decimal(usage->paint));
    record.AddExt(L"recriminat", Decimal(usage->recriminat));
    // Both ends must come from SteadySeconds: a start of 1000 and a present reading of 1090 give
    // "90". Wall-clock time would make the difference meaningless.
    record.AddExt(L"use_duration", Decimal(SteadySeconds() - usage->startTime));
    reporter.Send(L"1", record);
}

void ReportRecordSetting(int formatIndex, int qualityIndex, bool sound, int64_t startTime, bool iPhone) {
    CBLLCollectReport& reporter = CBLLCollectReport::Instance();
    if (!reporter.IsCollectEnabled()) return;
    CCodeData record = NewRecord(L"FrameWnd");
    record.AddExt(L"collect_module", L"record_setting");
    record.AddExt(L"platform", Platform(iPhone));
    // startTime has to be a SteadySeconds value taken when the measured span began.
    record.AddExt(L"recode_duration", Decimal(SteadySeconds() - startTime));
    // MP4 stands for index 0 and for every index outside 1 to 4.
    record.AddExt(L"record_format", formatIndex == 1   ? L"AVI"
                                    : formatIndex == 2 ? L"WMV"
                                    : formatIndex == 3 ? L"FLV"
                                    : formatIndex == 4 ? L"GIF"
                                                       : L"MP4");
    record.AddExt(L"quality", qualityIndex == 1 ? L"标准" : qualityIndex == 2 ? L"低" : L"高");
    record.AddExt(L"soundfrom", sound ? L"开" : L"关");
    reporter.Send(L"1", record);
}

void ReportScreenshotSetting(int formatIndex, bool iPhone) {
    CBLLCollectReport& reporter = CBLLCollectReport::Instance();
    if (!reporter.IsCollectEnabled()) return;
    CCodeData record = NewRecord(L"FrameWnd");
    record.AddExt(L"collect_module", L"screenshot_setting");
    record.AddExt(L"platform", Platform(iPhone));
    // Any index other than 1 or 2 counts as PNG.
    record.AddExt(L"screenshot_format", formatIndex == 1 ? L"JPG" : formatIndex == 2 ? L"BMP" : L"PNG");
    reporter.Send(L"1", record);
}
