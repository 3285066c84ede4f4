#pragma once
#include "foundation/text/StringFormat.h"

// Time-stamped lines on the debugger output (standard error here); no file.
class CDebugStr {
public:
    CDebugStr() = default;
    explicit CDebugStr(bool enabled) : m_enabled(enabled) {}
    virtual ~CDebugStr() { Release(); }

    virtual bool Create() { UnInit(); return true; }
    virtual bool Close() { return true; }
    virtual bool Release() { return true; }
    virtual void InitMember() { m_enabled = true; }
    virtual bool UnInit() { Release(); return true; }

    bool IsEnabled() const { return m_enabled; }

    // Any thread. The enabled flag does not suppress output.
    template <class... Args>
    static void Output(const wchar_t* fmt, Args... args) {
        WriteLine(FormatW(fmt, args...));
    }

    // "YYYYMMDD HH-MM-SS.mmm" of the current local time.
    static std::wstring TimeStamp();

private:
    static void WriteLine(const std::wstring& message);
    bool m_enabled = true;
};
