#pragma once
// Message maps in the style the program's windows are written in:
//
//   class CMyWnd : public CMessageWindow {
//       BEGIN_MSG_MAP(CMyWnd)
//           MESSAGE_HANDLER(WM_TIMER, OnTimer)         // LRESULT (UINT, WPARAM, LPARAM, BOOL& handled)
//           MESSAGE_HANDLER_EX(UM_X, OnX)               // LRESULT (UINT, WPARAM, LPARAM); SetMsgHandled(FALSE) passes on
//           COMMAND_ID_HANDLER(IDOK, OnOk)              // LRESULT (WORD code, WORD id, HWND ctl, BOOL& handled)
//           CHAIN_MSG_MAP(CMessageWindow)               // the base's map
//       END_MSG_MAP()
//   };
//
// Entries are tried in order; the first one that leaves its handled flag set
// ends the walk with its result. A map that handles nothing returns FALSE, and
// the window then hands the message to DefWindowProcW.
#include "platform/WinMessage.h"

// Base of every class with a message map.
class CMessageMap {
public:
    virtual ~CMessageMap() = default;
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0) = 0;

    // For MESSAGE_HANDLER_EX handlers: clear to pass the message on.
    void SetMsgHandled(BOOL handled) { m_bMsgHandled = handled; }
    BOOL IsMsgHandled() const { return m_bMsgHandled; }

protected:
    BOOL m_bMsgHandled = TRUE;
};

#define BEGIN_MSG_MAP(theClass)                                                                          \
public:                                                                                                  \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,     \
                              DWORD dwMsgMapID = 0) override {                                           \
        BOOL bHandled = TRUE;                                                                            \
        (void)hWnd;                                                                                      \
        (void)uMsg;                                                                                      \
        (void)wParam;                                                                                    \
        (void)lParam;                                                                                    \
        (void)lResult;                                                                                   \
        (void)bHandled;                                                                                  \
        switch (dwMsgMapID) {                                                                            \
        case 0:

#define ALT_MSG_MAP(msgMapID) \
    break;                    \
    case msgMapID:

#define MESSAGE_HANDLER(msg, func)                          \
    if (uMsg == (msg)) {                                    \
        bHandled = TRUE;                                    \
        lResult = func(uMsg, wParam, lParam, bHandled);     \
        if (bHandled) return TRUE;                          \
    }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)      \
    if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {          \
        bHandled = TRUE;                                    \
        lResult = func(uMsg, wParam, lParam, bHandled);     \
        if (bHandled) return TRUE;                          \
    }

#define MESSAGE_HANDLER_EX(msg, func)                   \
    if (uMsg == (msg)) {                                \
        BOOL savedHandled = m_bMsgHandled;              \
        SetMsgHandled(TRUE);                            \
        lResult = func(uMsg, wParam, lParam);           \
        BOOL nowHandled = IsMsgHandled();               \
        m_bMsgHandled = savedHandled;                   \
        if (nowHandled) return TRUE;                    \
    }

#define COMMAND_ID_HANDLER(id, func)                                                               \
    if (uMsg == WM_COMMAND && LOWORD(wParam) == (id)) {                                            \
        bHandled = TRUE;                                                                           \
        lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled);  \
        if (bHandled) return TRUE;                                                                 \
    }

#define CHAIN_MSG_MAP(theChainClass)                                                               \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))      \
        return TRUE;

#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                       \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))    \
        return TRUE;

#define END_MSG_MAP() \
    break;            \
    default:          \
        break;        \
        }             \
        return FALSE; \
        }
