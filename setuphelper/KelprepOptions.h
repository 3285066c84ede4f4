#pragma once
// Kelprep's command line: options ("--key value", "--key=value"), flags (an
// option followed by another option or by nothing) and positional arguments.
// A negative number is a value, never an option.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class KelprepOptions {
public:
    void Parse(int argc, const wchar_t* const* argv);
    void Parse(const std::vector<std::wstring>& args);

    // A stream over the option's value (key given with or without leading
    // dashes); an empty stream in the failed state when the option is missing.
    std::wistringstream Get(const std::wstring& key) const;
    // The whole value text, blanks included; false when the option is missing.
    bool GetText(const std::wstring& key, std::wstring& value) const;

    const std::vector<std::wstring>& Arguments() const { return m_arguments; }
    const std::map<std::wstring, std::wstring>& Options() const { return m_options; }
    const std::set<std::wstring>& Flags() const { return m_flags; }
    const std::vector<std::wstring>& Positional() const { return m_positional; }

private:
    static bool IsOption(const std::wstring& arg);
    static std::wstring StripDashes(const std::wstring& key);

    std::vector<std::wstring> m_arguments;  // the program's own path included
    std::map<std::wstring, std::wstring> m_options;
    std::set<std::wstring> m_flags;
    std::vector<std::wstring> m_positional;
};
