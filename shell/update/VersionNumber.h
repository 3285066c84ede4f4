#pragma once
// Program versions as dotted decimal numbers ("1.2.10", "241"): compared
// part by part as numbers, so "1000" is newer than "241" and "1.10" newer
// than "1.9"; missing parts count as 0 ("1.2" equals "1.2.0"). Parts may be
// of any length. Stateless; any thread.
#include <optional>
#include <string>

// Negative, 0 or positive as a is older than, the same as or newer than b;
// nothing when either text is no dotted number (empty, letters, "1..2").
std::optional<int> CompareVersionNumbers(const std::wstring& a, const std::wstring& b);
