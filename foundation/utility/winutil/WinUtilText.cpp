/*
 * Converts between UTF-8, ANSI and wide text and formats durations. The conversions cut their
 * input at the first zero character, as C strings would end there.
 */
#include "foundation/text/StringFormat.h"
#include "foundation/utility/winutil/WinUtil.h"
#include "platform/CodePage.h"

namespace WinUtil {
namespace {

// Without a zero, find returns npos and substr keeps the whole text.
std::string UpToZero(const std::string& text) { return text.substr(0, text.find('\0')); }
std::wstring UpToZero(const std::wstring& text) { return text.substr(0, text.find(L'\0')); }

}  // namespace

std::wstring Utf8ToUnicode(const std::string& text) { return CodePage::Utf8ToWide(UpToZero(text)); }

std::string UnicodeToUtf8(const std::wstring& text) { return CodePage::WideToUtf8(UpToZero(text)); }

std::wstring Utf8ToSStr(const std::string& text) { return Utf8ToUnicode(text); }

std::string UnicodeToUtf8S(const std::wstring& text) { return UnicodeToUtf8(text); }

std::wstring AnsiToUnicode(const std::string& text) {
    std::wstring out;
    CodePage::NarrowToWide(CodePage::Kind::Ansi, UpToZero(text), out);
    return out;
}

std::wstring FormatMinSec(int seconds) {
    if (seconds < 0) return L"未知";
    // Hours are dropped, not added to the minutes: 3661 seconds give "01:01".
    return FormatW(L"%.2d:%.2d", seconds / 60 % 60, seconds % 60);
}

std::wstring FormatHourMinSec(int seconds) {
    if (seconds < 0) return L"未知";
    // Hours do not wrap at 24 and may take more than two digits: 360000 gives "100:00:00".
    return FormatW(L"%.2d:%.2d:%.2d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

}  // namespace WinUtil
