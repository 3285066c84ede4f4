/*
 * Formats clock times, calendar values and durations as text, and converts between time_t seconds
 * and local calendar fields. Calendar texts pass through one strftime helper, while durations and
 * the caller-defined format use printf-style formatting. The date and time texts built here
 * separate their parts with "#" and "-" and use no colons.
 */
#include "foundation/text/TimeText.h"

#include <cerrno>
#include <cwchar>

#include "foundation/hooks/MessageBoxPort.h"
#include "foundation/text/StringConvert.h"
#include "foundation/text/StringFormat.h"
#include "platform/LocalTime.h"

namespace {

constexpr size_t kTimeBuffer = 260;

std::wstring StrFTime(const wchar_t* format, const tm& value) {
    wchar_t buffer[kTimeBuffer] = {};
    // wcsftime returns 0 when the text and its terminator do not fit, leaving the buffer contents
    // unspecified, so the buffer is not used then.
    if (std::wcsftime(buffer, kTimeBuffer, format, &value) == 0) return std::wstring();
    return buffer;
}

// time_t is 64 bits here, as __time64_t is on Windows.
static_assert(sizeof(time_t) == sizeof(int64_t));

}  // namespace

// format is a printf format, not a strftime one. It receives seven ints in fixed order, year down
// to milliseconds, so it must take them with int conversions; arguments left over at the end are
// ignored.
std::wstring FormatLocalTime(const std::wstring& format) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatW(format.c_str(), static_cast<int>(now.wYear), static_cast<int>(now.wMonth),
                   static_cast<int>(now.wDay), static_cast<int>(now.wHour), static_cast<int>(now.wMinute),
                   static_cast<int>(now.wSecond), static_cast<int>(now.wMilliseconds));
}

std::wstring GetTimeStampText() {
    tm value{};
    // Failure gives a fixed error text here, whereas FormatTime returns the empty text.
    if (!ToLocalTm(static_cast<int64_t>(std::time(nullptr)), &value)) return L"Error,GetDateTime";
    return StrFTime(L"%Y%m%d#%H-%M-%S", value);
}

std::wstring FormatTime(int64_t time) {
    tm value{};
    if (!ToLocalTm(time, &value)) return std::wstring();
    return StrFTime(L"%Y-%m-%d#%H-%M-%S", value);
}

std::wstring FormatTm(const tm* value) {
    if (!value) return std::wstring();
    return StrFTime(L"%Y-%m-%d#%H-%M-%S", *value);
}

int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    tm value{};
    value.tm_year = year - 1900;
    // tm counts months from 0 and years from 1900, so March is 2. Month 0 is taken as January, the
    // same as month 1.
    value.tm_mon = month == 0 ? 0 : month - 1;
    value.tm_mday = day;
    value.tm_hour = hour;
    value.tm_min = minute;
    value.tm_sec = second;
    value.tm_isdst = 0;
    // mktime normalises fields out of range, so day 0 becomes the last day of the month before. It
    // reads the fields as standard time because tm_isdst is 0, and its failure value of -1 is
    // passed on.
    return static_cast<int64_t>(std::mktime(&value));
}

bool ToLocalTm(int64_t time, tm* out) {
    if (!out) return false;
    const time_t t = static_cast<time_t>(time);
    // localtime_r fills the caller's structure, so concurrent calls do not share a result buffer.
    return localtime_r(&t, out) != nullptr;
}

bool GetLocalTimeValue(int64_t* out, bool showError) {
    const time_t t = std::time(nullptr);
    tm value{};
    // Cleared first so that an older error is not reported; if the call fails without setting
    // errno, EINVAL stands in.
    errno = 0;
    if (localtime_r(&t, &value) == nullptr) {
        const int e = errno ? errno : EINVAL;
        if (showError) MessageBoxFmt(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_SYSTEMMODAL, static_cast<unsigned long>(e));
        return false;
    }
    // The local conversion serves only as a check. The value stored is the plain time_t count, not
    // shifted to the local zone, and out may be null.
    if (out) *out = static_cast<int64_t>(t);
    return true;
}

std::wstring FormatDuration(unsigned milliseconds) {
    // Hours are not wrapped at 24. For example, 3725042 ms splits into 1, 2, 5 and 42 and gives
    // "01-02-05.042".
    const unsigned hours = milliseconds / 3600000;
    const unsigned minutes = (milliseconds % 3600000) / 60000;
    const unsigned seconds = (milliseconds % 60000) / 1000;
    const unsigned ms = milliseconds % 1000;
    return FormatW(L"%.2d-%.2d-%.2d.%.3d", static_cast<int>(hours), static_cast<int>(minutes),
                   static_cast<int>(seconds), static_cast<int>(ms));
}

// Subtracts the smaller from the larger, so the unsigned result cannot wrap and the argument order
// does not matter: 400 and 1000 give 600 ms either way.
std::wstring FormatElapsed(unsigned a, unsigned b) { return FormatDuration(a > b ? a - b : b - a); }

std::string FormatDurationA(unsigned milliseconds) { return WideByte2AcsiStr(FormatDuration(milliseconds)); }

std::string FormatElapsedA(unsigned a, unsigned b) { return WideByte2AcsiStr(FormatElapsed(a, b)); }
