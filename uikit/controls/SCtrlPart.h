#pragma once
// "part": an area of a window whose content comes from a separate layout
// ("src": "TYPE:name" or a LAYOUT name; the document's <include> children
// become the part's children) and whose behaviour lives in a handler object.
// The part passes WM_COPYDATA, WM_COMMAND, WM_TIMER, WM_INITDIALOG and every
// message >= WM_USER to its handler; the handler marks a message handled on
// the part (SetMsgHandled(TRUE)) to keep it from going further, otherwise it
// goes on to the caption (which drags the host window). UI thread only.
#include "uikit/controls/SCaptionEx.h"

#include <vector>

namespace SOUI {

class SCtrlPart;

class ISCtrlPartHandler {
public:
    ISCtrlPartHandler(void* host, SWindow* part) : m_host(host), m_part(part) {}
    virtual void OnInitDialog() = 0;
    virtual void OnCommand(UINT /*code*/, int /*id*/, HWND /*ctrl*/) {}
    virtual LRESULT OnMessage(UINT /*msg*/, WPARAM /*wp*/, LPARAM /*lp*/) { return 0; }
    virtual void OnCopyData(WPARAM /*sender*/, LPARAM /*data*/) {}
    // The default leaves the timer to the next receiver.
    virtual void OnTimer(UINT_PTR /*id*/) { m_part->SetMsgHandled(FALSE); }
    virtual ~ISCtrlPartHandler() = default;

    void* GetHost() const { return m_host; }
    SWindow* GetPart() const { return m_part; }
    SWindow* FindChild(const SStringW& name, int depth = -1) const {
        return m_part ? m_part->FindChildByName(name, depth) : nullptr;
    }
    // Marks the message being handled as answered by this handler.
    void SetMsgHandled(BOOL handled) {
        if (m_part) m_part->SetMsgHandled(handled);
    }

private:
    void* m_host;
    SWindow* m_part;
};

class SCtrlPart : public SCaptionEx {
    SOUI_CLASS_NAME(SCaptionEx, L"part")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    // Replaces the content with the layout named by src (nothing for an empty
    // src; a src that does not load leaves the part empty).
    void LoadSrc(const SStringW& src);
    const SStringW& GetSrc() const { return m_src; }
    // Stores the handler (not owned) and sends the part WM_INITDIALOG.
    void SetHandler(ISCtrlPartHandler* handler);
    ISCtrlPartHandler* GetHandler() const { return m_handler; }

private:
    SStringW m_src;
    ISCtrlPartHandler* m_handler = nullptr;
    std::vector<SWindow*> m_srcChildren;  // what the current src created
};

}  // namespace SOUI
