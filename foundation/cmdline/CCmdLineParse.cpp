/*
 * Turns command-line text into a key map and back. The constructors only join the arguments, so
 * parse() must run before getValue can find anything in them. Parsed values keep their quotes in
 * the map; getValue and buildCmdLine strip them on the way out.
 */
#include "foundation/cmdline/CCmdLineParse.h"

#include <cwctype>
#include <vector>

#include "foundation/text/StringConvert.h"
#include "foundation/text/TextUtil.h"

namespace {

// Group 1 the key (a slash and non-blanks), group 2 the value: the shortest
// quoted text of at least one character, or a run of non-blanks.
const wchar_t kPairPattern[] = L"(/\\S+)\\s*=(\".+?\"|\\S*)";

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// Takes off all quotes at both ends, not just one pair: ""a"" gives a, and text made only of
// quotes gives an empty string.
std::wstring StripQuotes(std::wstring value) {
    if (value.empty()) return value;
    size_t first = value.find_first_not_of(L'"');
    if (first == std::wstring::npos) return std::wstring();
    size_t last = value.find_last_not_of(L'"');
    return value.substr(first, last - first + 1);
}

template <class Char, class Convert>
std::wstring JoinArguments(int argc, const Char* const* argv, Convert convert) {
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += L' ';
        if (argv[i]) line += convert(argv[i]);
    }
    return line;
}

}  // namespace

CCmdLineParse::CCmdLineParse(int argc, const wchar_t* const* argv)
    : m_cmdLine(JoinArguments(argc, argv, [](const wchar_t* a) { return std::wstring(a); })) {}

CCmdLineParse::CCmdLineParse(int argc, const char* const* argv)
    : m_cmdLine(JoinArguments(argc, argv, [](const char* a) { return Acsi2WideByteStr(a); })) {}

bool CCmdLineParse::parse(const std::wstring& text) {
    // Cleared before matching, so a failed parse leaves no pairs from an earlier one.
    m_values.clear();
    std::vector<CRegEx<std::wstring>::Groups> matches;
    if (!m_matcher.fetchAll(matches, kPairPattern, text) || matches.empty()) {
        setLastErrFmt(L"Err:无法解析命令行参数\r\n%ls", text.c_str());
        return false;
    }
    for (const auto& groups : matches) {
        if (groups.size() < 3) continue;
        // A repeated key keeps its last value. For /Name="A b" this stores the key /name, slash
        // included, with the value "A b" still quoted.
        m_values[Lower(groups[1])] = groups[2];
    }
    return true;
}

bool CCmdLineParse::parse() { return parse(m_cmdLine); }

bool CCmdLineParse::getValue(const std::wstring& key, std::wstring& value) {
    if (key.empty()) return false;
    auto it = m_values.find(Lower(key));
    if (it == m_values.end()) return false;
    // Quotes go first, so blanks just inside them are trimmed too.
    value = TrimBlank(StripQuotes(it->second));
    return true;
}

void CCmdLineParse::setValue(const std::wstring& key, const std::wstring& value) { m_values[key] = value; }

void CCmdLineParse::buildCmdLine(std::wstring& out) {
    std::wstring text;
    // The map decides the output order: pairs come sorted by key, not in the order they were set.
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (it != m_values.begin()) text += L' ';
        text += it->first + L"=\"" + StripQuotes(it->second) + L"\"";
    }
    out = text;
}
