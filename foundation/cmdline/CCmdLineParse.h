#pragma once
// Reads and writes the command-line convention of the system's programs:
// pairs "/key=value" (the value optionally in double quotes). Parsing fills
// a map from lower-cased key to value; building writes every value quoted.
// Not locked: an object belongs to one thread.
#include <map>
#include <string>

#include "foundation/base/CUniteBase.h"
#include "foundation/text/CRegEx.h"

class CCmdLineParse : public CUniteBase {
public:
    CCmdLineParse() = default;
    // The arguments after the program path joined with single blanks (no
    // quotes added); parsed by parse().
    CCmdLineParse(int argc, const wchar_t* const* argv);
    // The same from main's arguments, taken in the locale's charset.
    CCmdLineParse(int argc, const char* const* argv);
    ~CCmdLineParse() override = default;

    bool parse(const std::wstring& text);
    bool parse();
    // The value without its surrounding quotes and blanks; the key in any case.
    bool getValue(const std::wstring& key, std::wstring& value);
    // Stored exactly as passed (key case included).
    void setValue(const std::wstring& key, const std::wstring& value);
    void buildCmdLine(std::wstring& out);

    const std::wstring& commandLine() const { return m_cmdLine; }

private:
    std::wstring m_cmdLine;
    CRegEx<std::wstring> m_matcher;
    std::map<std::wstring, std::wstring> m_values;
};
