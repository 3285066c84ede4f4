#pragma once
// Time texts in the system's local time. Time values are 64-bit seconds since
// 1970. Re-entrant, no state; any thread.
#include <cstdint>
#include <ctime>
#include <string>

// The format filled with year, month, day, hour, minute, second and
// milliseconds of GetLocalTime, in this order, as ints.
std::wstring FormatLocalTime(const std::wstring& format);
// Now as "%Y%m%d#%H-%M-%S"; "Error,GetDateTime" when the conversion fails.
std::wstring GetTimeStampText();
// "%Y-%m-%d#%H-%M-%S" of the value's local time; the empty text when it has none.
std::wstring FormatTime(int64_t time);
// "%Y-%m-%d#%H-%M-%S"; the empty text for a null tm.
std::wstring FormatTm(const tm* value);
// mktime of the fields in standard time (tm_isdst 0); month 0 counts as January.
// -1 when the C library refuses it.
int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);
bool ToLocalTm(int64_t time, tm* out);
// True and the current time in *out; false, *out unchanged, and (showError) a
// message box "ErrorCode:%u" when the local-time conversion fails.
bool GetLocalTimeValue(int64_t* out, bool showError);

// "%.2d-%.2d-%.2d.%.3d" of hours (not limited to 24), minutes, seconds, ms.
std::wstring FormatDuration(unsigned milliseconds);
// FormatDuration of the larger minus the smaller.
std::wstring FormatElapsed(unsigned a, unsigned b);
std::string FormatDurationA(unsigned milliseconds);
std::string FormatElapsedA(unsigned a, unsigned b);
