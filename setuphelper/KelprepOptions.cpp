/*
 * Sorts the arguments into options, flags and positional values in one pass, then answers lookups
 * by key. Keys are stored without leading dashes and stripped again on lookup, so both spellings
 * match. Each Parse discards the result of the one before.
 */
#include "setuphelper/KelprepOptions.h"

void KelprepOptions::Parse(int argc, const wchar_t* const* argv) {
    std::vector<std::wstring> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : L"");
    Parse(args);
}

// Text that starts with a number is a value: "-5" reads as a number and is no option, while
// "-name" fails to read and is one.
bool KelprepOptions::IsOption(const std::wstring& arg) {
    std::wistringstream number(arg);
    double value = 0;
    number >> value;
    return number.fail() && !arg.empty() && arg[0] == L'-';
}

std::wstring KelprepOptions::StripDashes(const std::wstring& key) {
    const size_t first = key.find_first_not_of(L'-');
    return first == std::wstring::npos ? std::wstring() : key.substr(first);
}

void KelprepOptions::Parse(const std::vector<std::wstring>& args) {
    m_arguments = args;
    m_options.clear();
    m_flags.clear();
    m_positional.clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (!IsOption(arg)) {
            m_positional.push_back(arg);
            continue;
        }
        std::wstring key = StripDashes(arg);
        const size_t eq = key.find(L'=');
        if (eq != std::wstring::npos) {
            // The first "=" splits, so "--path=/a=b" stores "/a=b" under "path"; a repeated key
            // keeps its last value.
            m_options[key.substr(0, eq)] = key.substr(eq + 1);
        } else if (i + 1 == args.size() || IsOption(args[i + 1])) {
            m_flags.insert(key);
        } else {
            m_options[key] = args[++i];
        }
    }
}

std::wistringstream KelprepOptions::Get(const std::wstring& key) const {
    auto it = m_options.find(StripDashes(key));
    if (it == m_options.end()) {
        std::wistringstream missing;
        missing.setstate(std::ios::failbit);
        return missing;
    }
    return std::wistringstream(it->second);
}

// When the option is missing, value is left untouched; "--name=" counts as present and gives empty
// text.
bool KelprepOptions::GetText(const std::wstring& key, std::wstring& value) const {
    std::wistringstream stream = Get(key);
    if (stream.fail()) return false;
    value = stream.str();
    return true;
}
