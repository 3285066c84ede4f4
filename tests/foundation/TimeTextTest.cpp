/*
 * Checks how points in time and durations become text, and how calendar fields become time values.
 * Results are made repeatable by replacing the clock through LocalTime::SetSource or by fixing the
 * zone through TimeZone. Where the real clock has to be used, the value under test is taken
 * between two other readings and compared with both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <regex>
#include <string>

#include "foundation/text/TimeText.h"
#include "platform/CodePage.h"
#include "platform/LocalTime.h"
#include "support/TempDir.h"

namespace {

// Sets the process's time zone for one test (each test runs in its own process).
class TimeZone {
public:
    // The variable is set in the initializer, before tzset runs, because tzset reads TZ at the
    // moment it is called.
    explicit TimeZone(const char* tz) : m_env(std::make_unique<testsupport::ScopedEnv>("TZ", tz)) { tzset(); }
    ~TimeZone() {
        // As a member, m_env would be destroyed only after this body, and tzset would still read
        // the test's own TZ. Resetting it first avoids that.
        m_env.reset();
        tzset();
    }

private:
    std::unique_ptr<testsupport::ScopedEnv> m_env;
};

TEST(TimeTextTest, FormatLocalTimeFillsTheSevenFields) {
    LocalTime::SetSource([] {
        SYSTEMTIME st;
        st.wYear = 2024; st.wMonth = 3; st.wDay = 5;
        st.wHour = 14; st.wMinute = 7; st.wSecond = 9; st.wMilliseconds = 45;
        return st;
    });
    // The precision pads with zeros, so 45 ms prints as "045". The fields go in from year down to
    // milliseconds, and a shorter format such as "%d/%d" takes just the first ones.
    const std::wstring debugStamp = FormatLocalTime(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d");
    const std::wstring probeStamp = FormatLocalTime(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d");
    const std::wstring partial = FormatLocalTime(L"%d/%d");
    const std::wstring chinese = FormatLocalTime(L"%d年%d月%d日");
    LocalTime::SetSource({});
    EXPECT_EQ(debugStamp, L"20240305 14-07-09.045");
    EXPECT_EQ(probeStamp, L"20240305#14-07-09.045");
    EXPECT_EQ(partial, L"2024/3");
    EXPECT_EQ(chinese, L"2024年3月5日");
}

TEST(TimeTextTest, TimeValuesInAFixedZone) {
    // POSIX zone texts count westward, so "-8" is eight hours ahead of UTC and time 0 reads 08:00.
    TimeZone china("CST-8");
    EXPECT_EQ(FormatTime(0), L"1970-01-01#08-00-00");
    EXPECT_EQ(FormatTime(1709618829), L"2024-03-05#14-07-09");
    EXPECT_EQ(MakeLocalTime(2024, 3, 5, 14, 7, 9), 1709618829);
    EXPECT_EQ(MakeLocalTime(2024, 0, 5, 14, 7, 9), MakeLocalTime(2024, 1, 5, 14, 7, 9));  // month 0 is January
    EXPECT_EQ(MakeLocalTime(2024, 1, 32, 0, 0, 0), MakeLocalTime(2024, 2, 1, 0, 0, 0));  // normalised like mktime

    tm value{};
    ASSERT_TRUE(ToLocalTm(1709618829, &value));
    // tm_year counts from 1900, so 124 is 2024.
    EXPECT_EQ(value.tm_year, 124);
    EXPECT_EQ(value.tm_hour, 14);
    EXPECT_EQ(FormatTm(&value), L"2024-03-05#14-07-09");
    EXPECT_EQ(FormatTm(nullptr), L"");
}

TEST(TimeTextTest, MakeLocalTimeTakesStandardTime) {
    // Summer time runs from the last Sunday of March to the last Sunday of October, so a July date
    // tells the two readings apart.
    TimeZone europe("CET-1CEST,M3.5.0,M10.5.0/3");
    // 1 July 12:00 read as standard time (+01:00) is 11:00 UTC, not 10:00.
    EXPECT_EQ(MakeLocalTime(2024, 7, 1, 12, 0, 0), 1719831600);
}

TEST(TimeTextTest, ConversionFailures) {
    TimeZone utc("UTC0");
    // The year of such a value does not fit the int field of tm, so the conversion fails.
    EXPECT_EQ(FormatTime(std::numeric_limits<int64_t>::max()), L"");
    tm value{};
    EXPECT_FALSE(ToLocalTm(std::numeric_limits<int64_t>::max(), &value));
    EXPECT_FALSE(ToLocalTm(0, nullptr));
}

TEST(TimeTextTest, CurrentTimeTexts) {
    TimeZone utc("UTC0");
    int64_t before = static_cast<int64_t>(std::time(nullptr));
    // The impossible start value shows that the call really writes its result.
    int64_t now = -5;
    ASSERT_TRUE(GetLocalTimeValue(&now, true));
    EXPECT_GE(now, before);
    EXPECT_LE(now, static_cast<int64_t>(std::time(nullptr)));

    const std::string stamp = CodePage::WideToUtf8(GetTimeStampText());
    int64_t later = -5;
    ASSERT_TRUE(GetLocalTimeValue(&later, true));
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}#\d{2}-\d{2}-\d{2})"))) << stamp;
    // The stamp is the same clock as FormatTime, minus the dashes of the date:
    // the date of a moment before it or after it (midnight may fall between).
    auto dateOf = [](int64_t t) {
        std::string text = CodePage::WideToUtf8(FormatTime(t));
        // Closes up the first ten characters: "2024-03-05" becomes "20240305".
        text.erase(std::remove(text.begin(), text.begin() + 10, '-'), text.begin() + 10);
        return text.substr(0, 8);
    };
    EXPECT_TRUE(stamp.substr(0, 8) == dateOf(now) || stamp.substr(0, 8) == dateOf(later))
        << stamp << " " << dateOf(now) << " " << dateOf(later);
}

TEST(TimeTextTest, Durations) {
    struct Case {
        unsigned ms;
        const wchar_t* text;
    };
    // 3723004 ms is 3723 s and 4 ms, so 1 h 2 min 3 s. The last case is the largest 32-bit value:
    // 4294967 s is 1193 h with 167 s left over, so 02-47.
    const Case cases[] = {
        {0, L"00-00-00.000"},
        {3723004, L"01-02-03.004"},
        {360000000, L"100-00-00.000"},  // hours are not limited to 24
        {59999, L"00-00-59.999"},
        {4294967295u, L"1193-02-47.295"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
    EXPECT_EQ(FormatElapsed(1000, 3723004 + 1000), L"01-02-03.004");
    // Swapped arguments give the same text, so the difference is taken without its sign.
    EXPECT_EQ(FormatElapsed(3723004 + 1000, 1000), L"01-02-03.004");
    EXPECT_EQ(FormatDurationA(3723004), "01-02-03.004");
    EXPECT_EQ(FormatElapsedA(5, 5), "00-00-00.000");
}

}  // namespace
