#pragma once
#include "foundation/base/CErrorText.h"

// Base of the framework's worker classes: a failing operation leaves a
// last-error text behind and returns false; the caller reads it afterwards.
// Not locked: a worker object is used by one thread at a time.
class CUniteBase {
public:
    CUniteBase() = default;
    virtual ~CUniteBase() = default;

    virtual void initMember() {}
    virtual const wchar_t* getLastErr() { return m_lastErr.getBuffer(); }
    virtual void clearLastErr() { m_lastErr.getBuffer()[0] = L'\0'; }
    virtual const wchar_t* getLastMsg() { return m_lastMsg.getBuffer(); }
    virtual void clearLastMsg() { m_lastMsg.getBuffer()[0] = L'\0'; }
    virtual const wchar_t* getErrText() { return getLastErr(); }
    virtual void clearErrText() { clearLastErr(); }
    virtual const wchar_t* getMsgText() { return getLastMsg(); }
    virtual void clearMsgText() { clearLastMsg(); }

    void setLastErr(const wchar_t* text) { m_lastErr.setText(text); }
    void setLastErr(const std::wstring& text) { m_lastErr.setText(text.c_str()); }

    template <class... Args>
    void setLastErrFmt(const wchar_t* fmt, Args... args) {
        m_lastErr.format(fmt, args...);
    }

protected:
    CErrorText m_lastErr;
    CErrorText m_lastMsg;
};
