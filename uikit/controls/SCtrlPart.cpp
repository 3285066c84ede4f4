/*
 * Fills a part with children built from a layout resource and lets an outside handler answer its
 * messages. LoadSrc records which children it created, so the next load removes just those.
 * ProcessSwndMessage offers selected messages to the handler first and uses the part's handled
 * flag as the answer; unanswered ones continue to the caption.
 */
#include "uikit/controls/SCtrlPart.h"

#include <algorithm>

#include "uikit/soui/SApplication.h"

namespace SOUI {

HRESULT SCtrlPart::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"src")) LoadSrc(value);
    return SCaptionEx::SetAttribute(name, value, bLoading);
}

void SCtrlPart::LoadSrc(const SStringW& src) {
    if (src.IsEmpty()) return;
    // Everything the previous src created goes, however many roots its layout
    // had (removing only the first child left the rest behind twice).
    for (SWindow* child : m_srcChildren) DestroyChild(child);
    m_srcChildren.clear();
    m_src = src;

    SStringW type = L"LAYOUT", resName = src;
    int colon = src.Find(L':');
    if (colon >= 0) {
        // "XML:pane" gives type "XML" and name "pane"; only the first colon splits.
        type = src.Left(colon);
        resName = src.Mid(colon + 1);
    }
    pugi::xml_document doc;
    if (!SApplication::getSingleton().LoadXmlDocument(doc, resName, type)) return;
    pugi::xml_node include = doc.child("include");
    if (!include) return;
    std::vector<SWindow*> before;
    // Children present before the load are noted, so that they are not recorded as part of this
    // src and survive the next one.
    for (SWindow* c = GetFirstChild(); c; c = c->GetNextSibling()) before.push_back(c);
    CreateChildren(include);
    for (SWindow* c = GetFirstChild(); c; c = c->GetNextSibling())
        if (std::find(before.begin(), before.end(), c) == before.end()) m_srcChildren.push_back(c);
}

void SCtrlPart::SetHandler(ISCtrlPartHandler* handler) {
    // Sent after the pointer is stored, so that the new handler is the one that receives it.
    m_handler = handler;
    SSendMessage(WM_INITDIALOG, 0, 0);
}

BOOL SCtrlPart::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    bool forwarded = msg == WM_COPYDATA || msg == WM_COMMAND || msg == WM_TIMER || msg == WM_INITDIALOG ||
                     msg >= WM_USER;
    if (forwarded && m_handler) {
        // The flag is saved and put back because a handler may run while another message of this
        // part is still being processed. The answer must be read before the restore.
        BOOL saved = IsMsgHandled();
        // The handler marks the message handled on the part when it answered it.
        SetMsgHandled(FALSE);
        result = 0;
        switch (msg) {
        case WM_COPYDATA:
            m_handler->OnCopyData(wp, lp);
            break;
        case WM_COMMAND:
            m_handler->OnCommand(HIWORD(wp), LOWORD(wp), reinterpret_cast<HWND>(lp));
            break;
        case WM_TIMER:
            m_handler->OnTimer(wp);
            break;
        case WM_INITDIALOG:
            m_handler->OnInitDialog();
            break;
        default:
            result = m_handler->OnMessage(msg, wp, lp);
            break;
        }
        BOOL handled = IsMsgHandled();
        SetMsgHandled(saved);
        if (handled) return TRUE;
    }
    return SCaptionEx::ProcessSwndMessage(msg, wp, lp, result);
}

}  // namespace SOUI
