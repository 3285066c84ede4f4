/*
 * Checks the exact JSON that the usage reports send, from the Report functions and
 * CBLLCollectReport down to the posted form. The fixture starts a log server on loopback and loads
 * a profile file that names it as the log host. A test then triggers an event and calls One or
 * Sent, which flush the profile's backlog and read the new requests back through FormFields. The
 * profile and the reporter are process-wide, so what a test changes in them has to be put back.
 * CodeDataTest needs none of this and checks the record builder alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FormFields.h"
#include "platform/CodePage.h"
#include "shell/profile/ProductProfile.h"
#include "shell/statistics/CBLLCollectReport.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

using testsupport::HttpRequest;
using testsupport::HttpResponse;

// The process-wide profile pointed at a log service on loopback; the records
// that reach it are read back from the posted form.
class UsageStatisticsTest : public ::testing::Test {
protected:
    // Declared before the directory and started by construction, so its address is known when
    // SetUp writes the profile file.
    testsupport::HttpTestServer server{[](const HttpRequest&) { return HttpResponse::Status(200, "OK"); }};
    testsupport::TempDir dir;

    void SetUp() override {
        ASSERT_TRUE(server.ok());
        SetSwitch("1");
    }
    // Clears the shared profile, which would otherwise keep the address of a server that goes away
    // with this fixture.
    void TearDown() override { ProductProfile::Instance().Reset(); }

    // Rewrites the profile file and loads it afresh, so a test may call it repeatedly to change
    // the switch. The value goes into the JSON unescaped and must hold no quote or backslash. A
    // failed ASSERT leaves only this helper, not the calling test.
    void SetSwitch(const std::string& value) {
        const auto file = dir.path() / "profile.json";
        std::ofstream(file) << R"({"statistics_switch": ")" << value << R"(", "hosts": {"log": ")" << server.base()
                            << R"("}})";
        ProductProfile& p = ProductProfile::Instance();
        // Loading merges into what is already there, so the reset makes sure that just this file's
        // values count.
        p.Reset();
        ASSERT_TRUE(p.LoadFile(CodePage::Utf8ToWide(file.string())));
    }

    // log type and content of every record posted since the last call.
    std::vector<std::pair<std::string, std::string>> Sent() {
        // Reports are queued and posted later; without the flush the list of requests could be
        // read too early.
        EXPECT_TRUE(ProductProfile::Instance().FlushStatistics(testsupport::CeilingMs()));
        std::vector<std::pair<std::string, std::string>> out;
        const auto requests = server.requests();
        // The server's list keeps growing, so the loop starts behind the requests already handed
        // out. After a call that saw two, the next one begins at index 2.
        for (size_t i = m_seen; i < requests.size(); ++i) {
            // The map is not const because operator[] is used: a field that is missing reads as
            // empty text and makes the comparison fail instead of throwing.
            auto fields = shelltest::FormFields(requests[i].body);
            const std::string type = fields["log_type"], content = fields["log_content"];
            out.emplace_back(type, content);
        }
        m_seen = requests.size();
        return out;
    }

    // The one record an event sent, as {log type, JSON}.
    std::pair<std::string, std::string> One() {
        auto sent = Sent();
        EXPECT_EQ(sent.size(), 1u);
        // The EXPECT above does not stop the function, so the empty case needs its own result;
        // sent[0] would read past an empty vector.
        return sent.empty() ? std::pair<std::string, std::string>() : sent[0];
    }

private:
    // Number of requests that earlier calls to Sent have already returned.
    size_t m_seen = 0;
};

using Rec = std::pair<std::string, std::string>;

TEST_F(UsageStatisticsTest, MirrorSettingEvents) {
    // Indexes map to fixed texts: resolution 0 to 3 give 1080P, 720P, 480P and 2K, and frame rate
    // 0 to 2 give 30, 60 and 无限制. Values outside, such as resolution 9 or frame rates -1 and 3,
    // fall back to the text for 0. The members stand in key order, since the comparison is on
    // exact text.
    const struct {
        int resolution, frameRate;
        bool iPhone;
        const char* json;
    } rows[] = {
        {0, 0, false,
         R"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"30","platform":"Android",)"
         R"("resolution":"1080P"},"type":"process","window":"MainWnd"})"},
        {1, 1, true,
         R"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"60","platform":"iOS",)"
         R"("resolution":"720P"},"type":"process","window":"MainWnd"})"},
        {2, 2, false,
         R"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"无限制","platform":"Android",)"
         R"("resolution":"480P"},"type":"process","window":"MainWnd"})"},
        {3, -1, false,
         R"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"30","platform":"Android",)"
         R"("resolution":"2K"},"type":"process","window":"MainWnd"})"},
        {9, 3, true,
         R"({"button":"","ext_data":{"collect_module":"mirror_setting","frame_num":"30","platform":"iOS",)"
         R"("resolution":"1080P"},"type":"process","window":"MainWnd"})"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.resolution);
        ReportMirrorSetting(r.resolution, r.frameRate, r.iPhone);
        EXPECT_EQ(One(), Rec("1", r.json));
    }
}

TEST_F(UsageStatisticsTest, MirrorUsageCountsAndDuration) {
    FrameUsageRecord usage;
    usage.fullscreen = 1;
    usage.topwindow = 2;
    usage.screenshot = 3;
    usage.record = 4;
    usage.paint = 5;
    // A negative count shows that the numbers are passed on as they are, without clamping.
    usage.recriminat = -6;
    const int64_t before = SteadySeconds();
    // Places the start 125 seconds back, so the report has a known duration without any waiting.
    usage.startTime = before - 125;
    ReportMirrorUsage(&usage, true);
    const int64_t elapsed = SteadySeconds() - usage.startTime;
    const Rec got = One();
    auto expected = [](int64_t seconds) {
        return R"({"button":"","ext_data":{"collect_module":"click_sub","fullscreen":"1","paint":"5",)"
               R"("platform":"iOS","record":"4","recriminat":"-6","screenshot":"3","topwindow":"2",)"
               R"("use_duration":")" +
               std::to_string(seconds) + R"("},"type":"process","window":"FrameWnd"})";
    };
    EXPECT_EQ(got.first, "1");
    // The clock may move on between the two readings. The duration is then either the 125 fixed at
    // the start or the value measured after the report, for example 126.
    EXPECT_TRUE(got.second == expected(125) || got.second == expected(elapsed)) << got.second;

    // Without a usage record there is nothing to report: the call must return quietly and post
    // nothing.
    ReportMirrorUsage(nullptr, false);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(UsageStatisticsTest, RecordAndScreenshotEvents) {
    // Formats 0 to 4 give MP4, AVI, WMV, FLV and GIF, and quality 0 to 2 give 高, 标准 and 低. Format
    // 7 and the qualities 5 and -1 are out of range and take the text for 0. The duration "0" is a
    // placeholder that withDuration replaces.
    const struct {
        int format, quality;
        bool sound, iPhone;
        const char* ext;
    } records[] = {
        {0, 0, true, false,
         R"("platform":"Android","quality":"高","recode_duration":"0","record_format":"MP4","soundfrom":"开")"},
        {1, 1, false, true,
         R"("platform":"iOS","quality":"标准","recode_duration":"0","record_format":"AVI","soundfrom":"关")"},
        {2, 2, true, false,
         R"("platform":"Android","quality":"低","recode_duration":"0","record_format":"WMV","soundfrom":"开")"},
        {3, 5, true, false,
         R"("platform":"Android","quality":"高","recode_duration":"0","record_format":"FLV","soundfrom":"开")"},
        {4, -1, true, false,
         R"("platform":"Android","quality":"高","recode_duration":"0","record_format":"GIF","soundfrom":"开")"},
        {7, 0, true, false,
         R"("platform":"Android","quality":"高","recode_duration":"0","record_format":"MP4","soundfrom":"开")"},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.format);
        const int64_t start = SteadySeconds();
        ReportRecordSetting(r.format, r.quality, r.sound, start, r.iPhone);
        const Rec got = One();
        // The clock may pass a whole second between the report and now.
        auto withDuration = [&](const char* seconds) {
            std::string ext = r.ext;
            // 21 is the length of the text searched for: 17 for the quoted name, one for the colon
            // and three for the quoted zero. It must change together with that text.
            ext.replace(ext.find("\"recode_duration\":\"0\""), 21, std::string("\"recode_duration\":\"") + seconds + "\"");
            return R"({"button":"","ext_data":{"collect_module":"record_setting",)" + ext +
                   R"(},"type":"process","window":"FrameWnd"})";
        };
        EXPECT_TRUE(got.second == withDuration("0") || got.second == withDuration("1")) << got.second;
        EXPECT_EQ(got.first, "1");
    }
    ReportRecordSetting(0, 0, true, SteadySeconds() - 3600, false);
    // The search text has no closing quote, so it matches 3600 to 3609 and leaves a slow run some
    // seconds of room.
    EXPECT_NE(One().second.find(R"("recode_duration":"360)"), std::string::npos);

    // Formats 0 to 2 give PNG, JPG and BMP; format 3 is out of range and falls back to PNG.
    const struct {
        int format;
        bool iPhone;
        const char* json;
    } shots[] = {
        {0, false,
         R"({"button":"","ext_data":{"collect_module":"screenshot_setting","platform":"Android",)"
         R"("screenshot_format":"PNG"},"type":"process","window":"FrameWnd"})"},
        {1, true,
         R"({"button":"","ext_data":{"collect_module":"screenshot_setting","platform":"iOS",)"
         R"("screenshot_format":"JPG"},"type":"process","window":"FrameWnd"})"},
        {2, false,
         R"({"button":"","ext_data":{"collect_module":"screenshot_setting","platform":"Android",)"
         R"("screenshot_format":"BMP"},"type":"process","window":"FrameWnd"})"},
        {3, false,
         R"({"button":"","ext_data":{"collect_module":"screenshot_setting","platform":"Android",)"
         R"("screenshot_format":"PNG"},"type":"process","window":"FrameWnd"})"},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.format);
        ReportScreenshotSetting(s.format, s.iPhone);
        EXPECT_EQ(One(), Rec("1", s.json));
    }
}

TEST_F(UsageStatisticsTest, WebPageFailureInvitationAndForwardedRecords) {
    CBLLCollectReport& reporter = CBLLCollectReport::Instance();
    reporter.ReportLoadWebPageFail(L"https://a.test/页面?x=1");
    // Failures go out under log type 3, the usage events under 1. The address is sent as Base64 of
    // its UTF-8 bytes: 25 bytes become 36 characters, the last two of them padding.
    EXPECT_EQ(One(), Rec("3", R"({"button":"","ext_data":{"describe":"load_web_page_fail",)"
                              R"("url":"aHR0cHM6Ly9hLnRlc3Qv6aG16Z2iP3g9MQ=="},"type":"process","window":""})"));
    reporter.ReportLoadWebPageFail(L"");
    // An empty address is still reported, with an empty "url", so the failure itself is not lost.
    EXPECT_EQ(One(), Rec("3", R"({"button":"","ext_data":{"describe":"load_web_page_fail","url":""},)"
                              R"("type":"process","window":""})"));

    // These two names have values before anything is set, and an unknown name reads as empty text.
    // The checks rely on no earlier test having left other values in the shared reporter.
    EXPECT_EQ(reporter.GetValue(L"function_module"), L"other");
    EXPECT_EQ(reporter.GetValue(L"trigger_position"), L"title");
    EXPECT_EQ(reporter.GetValue(L"unset"), L"");
    reporter.ReportInvitation();
    EXPECT_EQ(One(), Rec("1", R"({"button":"","ext_data":{"event_type":"invitation","function_module":"other"},)"
                              R"("type":"process","window":"MainWnd"})"));
    reporter.SetValue(L"function_module", L"rate");
    SetSwitch("0");  // the invitation does not ask the switch
    reporter.ReportInvitation();
    EXPECT_EQ(One().second.find(R"("function_module":"rate")") != std::string::npos, true);
    // The reporter outlives this test, and resetting the profile does not touch its values, so the
    // starting value is put back by hand.
    reporter.SetValue(L"function_module", L"other");
    SetSwitch("1");

    // Covers three allowances at once: a comment line before the JSON, a log type given as a
    // number, and an empty window. With true as the second argument the empty window is filled
    // with "MainWnd".
    reporter.ParseCollectConfig("// forwarded\n{\"log_type\": 3, \"log_content\": {\"window\": \"\", \"k\": \"值\"}}",
                                true);
    EXPECT_EQ(One(), Rec("3", R"({"k":"值","window":"MainWnd"})"));
    // With false the empty window stays empty.
    reporter.ParseCollectConfig(R"({"log_type": "1", "log_content": {"window": ""}})", false);
    EXPECT_EQ(One(), Rec("1", R"({"window":""})"));
    // A window that is already named is kept even with true; just the empty one is filled in.
    reporter.ParseCollectConfig(R"({"log_type": "1", "log_content": {"window": "FrameWnd"}})", true);
    EXPECT_EQ(One(), Rec("1", R"({"window":"FrameWnd"})"));
    reporter.ParseCollectConfig(R"({"log_type": "1", "log_content": )", true);
    reporter.ParseCollectConfig(R"(["log_type"])", true);
    reporter.ParseCollectConfig(R"({"log_type": "1", "log_content": )" + std::string(100000, '['), true);
    // None of the three inputs above may send a record or end the process: text that breaks off,
    // an array as root, and nesting 100000 levels deep.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(UsageStatisticsTest, NothingGoesOutUnlessTheSwitchIsExactlyOne) {
    // A valid record, so that ReportMirrorUsage has no reason but the switch to stay silent.
    FrameUsageRecord usage;
    usage.startTime = SteadySeconds();
    // Near misses of "1": a trailing blank, a word, empty text and a leading zero. The switch is
    // compared as text, not read as a number or a truth value. ReportInvitation is left out of the
    // loop because it sends regardless.
    for (const char* value : {"0", "1 ", "true", "", "01"}) {
        SCOPED_TRACE(value);
        SetSwitch(value);
        EXPECT_FALSE(CBLLCollectReport::Instance().IsCollectEnabled());
        ReportMirrorSetting(0, 0, false);
        ReportMirrorUsage(&usage, false);
        ReportRecordSetting(0, 0, true, usage.startTime, false);
        ReportScreenshotSetting(0, false);
        CBLLCollectReport::Instance().ReportLoadWebPageFail(L"https://a.test/");
        CBLLCollectReport::Instance().ParseCollectConfig(R"({"log_type": "1", "log_content": {}})", true);
        EXPECT_TRUE(Sent().empty());
    }
    // Turning the switch back on shows that the reporter reads the profile anew and keeps no
    // earlier "off".
    SetSwitch("1");
    EXPECT_TRUE(CBLLCollectReport::Instance().IsCollectEnabled());
}

TEST(CodeDataTest, RecordWithoutDetailsAndWithNestedDetails) {
    CCodeData empty;
    empty.SetWindow(L"MainWnd");
    // Without details "ext_data" is still written, as null, whereas a type that was never set is
    // left out altogether.
    EXPECT_EQ(empty.ToString(), R"({"ext_data":null,"window":"MainWnd"})");

    CCodeData nested;
    nested.SetType(L"process");
    CjJsonCpp inner;
    inner.SetString(L"a", L"1");
    // The details are added as z, obj, list, objs but come out sorted by name, so the order of the
    // calls does not affect the text.
    nested.AddExt(L"z", L"last");
    nested.AddExtObject(L"obj", inner);
    nested.AddExtStringArray(L"list", {L"x", L"y"});
    nested.AddExtObjectArray(L"objs", {inner});
    EXPECT_EQ(nested.ToWString(),
              LR"({"ext_data":{"list":["x","y"],"obj":{"a":"1"},"objs":[{"a":"1"}],"z":"last"},"type":"process"})");
}

}  // namespace
