/*
 * Measures text in a window's font, shortens it with dots to fit a width, and fills edit and combo
 * controls. The shortening functions get a temporary render target from Prepared before they read
 * the window's width, and that call also filters out a null window. Most of them add up plain
 * widths from Width, while MeasureTextSize and EllipsisFileName go through g_port, the same object
 * InstallTextMeasurePort registers, which lays text out with the window's own DrawText.
 */
#include "uikit/soui/WndTextFunctions.h"

#include "foundation/hooks/TextMeasurePort.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SEditCtrls.h"

namespace SOUI {

namespace {
const SStringW& Dots() {
    static const SStringW dots(L"...");
    return dots;
}

class ToolkitTextMeasure : public ITextMeasurePort {
public:
    SIZE CalcWindowTextSize(SWindow* window, IRenderTarget* rt, const std::wstring& text) override {
        if (!window || !rt) return SIZE{};
        RECT rc{0, 0, 10000, 10000};
        // Clearing the low four bits drops the centre, right, vertical centre and bottom flags, so
        // the calculated rectangle stays anchored at (0, 0) and its right and bottom edges are the
        // size.
        UINT fmt = (window->GetStyle().GetTextAlign() & ~0xFu) | DT_CALCRECT;
        window->DrawText(rt, text, rc, fmt);
        return SIZE{rc.right, rc.bottom};
    }
};
ToolkitTextMeasure g_port;

// A render target prepared with the window's font; null when there is none.
std::unique_ptr<IRenderTarget> Prepared(SWindow* window) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!window || !app) return nullptr;
    auto rt = app->CreateRenderTarget(0, 0);
    if (rt) window->BeforePaint(rt.get());
    return rt;
}

int AreaWidth(SWindow* window, const RECT& area) {
    CRect a(area);
    // Only an all-zero rectangle selects the client area; (5, 5, 5, 5) is kept and gives width 0.
    if (a.IsRectNull()) a = window->GetClientRect();
    return a.Width();
}

int Width(IRenderTarget* rt, const SStringW& s) { return rt->MeasureText(s).cx; }
}  // namespace

void InstallTextMeasurePort() { SetTextMeasurePort(&g_port); }
void RemoveTextMeasurePort() { SetTextMeasurePort(nullptr); }

SIZE MeasureTextSize(SWindow* window, const SStringW& text) {
    if (text.IsEmpty() || !window) return SIZE{};
    auto rt = Prepared(window);
    if (!rt) return SIZE{};
    return g_port.CalcWindowTextSize(window, rt.get(), text);
}

SStringW EllipsisMiddle(const SStringW& text, SWindow* window, RECT area) {
    auto rt = Prepared(window);
    if (!rt) return text;
    int w = AreaWidth(window, area);
    if (Width(rt.get(), text) < w) return text;
    int d = Width(rt.get(), Dots());
    if (w < d) return SStringW();
    // With characters 10 wide, dots 30 wide and w = 100, half is 35: a 12-character text keeps
    // three characters at each end and becomes 90 wide.
    int half = (w - d) / 2;
    int n = text.GetLength();
    int sum = 0, front = 0;
    while (front < n) {
        sum += Width(rt.get(), text.Mid(front, 1));
        if (sum > half) break;
        ++front;
    }
    sum = 0;
    int back = n;  // index of the first character of the back part
    while (back > 0) {
        sum += Width(rt.get(), text.Mid(back - 1, 1));
        if (sum > half) break;
        --back;
    }
    return text.Left(front) + Dots() + text.Mid(back);
}

SStringW EllipsisEnd(SWindow* window, const SStringW& text, RECT area) {
    auto rt = Prepared(window);
    if (!rt) return text;
    int w = AreaWidth(window, area);
    SStringW prefix;
    for (int i = 0; i < text.GetLength(); ++i) {
        prefix += text[static_cast<size_t>(i)];
        // The prefix must stay narrower than w, so a text exactly w wide is shortened too. With w
        // = 100 and characters 10 wide, it stops at nine.
        if (Width(rt.get(), prefix) >= w) {
            prefix.pop_back();
            break;
        }
    }
    if (prefix == text) return text;
    // Left gives the whole prefix while k exceeds its length, so the first rounds may repeat one
    // candidate. In the example above, with dots 30 wide, seven characters plus dots make exactly
    // 100 and are returned.
    for (int k = text.GetLength(); k >= 1; --k) {
        SStringW candidate = prefix.Left(k) + Dots();
        if (Width(rt.get(), candidate) <= w) return candidate;
    }
    return SStringW();
}

SStringW EllipsisFileName(SWindow* window, const SStringW& text, RECT area) {
    auto rt = Prepared(window);
    if (!rt) return text;
    int w = AreaWidth(window, area);
    if (g_port.CalcWindowTextSize(window, rt.get(), text).cx <= w) return text;
    // The last dot splits the text, so "a.tar.gz" gives "a.tar" and ".gz"; the extension keeps its
    // dot.
    int dot = text.ReverseFind(L'.');
    if (dot < 0) return EllipsisEnd(window, text, RECT{});
    SStringW name = text.Left(dot), ext = text.Mid(dot);
    SStringW result;
    for (int i = 1; i <= name.GetLength(); ++i) {
        SStringW candidate = name.Left(i) + L"... " + ext;
        // The first candidate that is too wide ends the search, leaving the previous one in
        // result, or an empty string if one character was already too much.
        if (g_port.CalcWindowTextSize(window, rt.get(), candidate).cx > w) break;
        result = candidate;
    }
    return result;
}

SStringW CompactPathText(SWindow* window, const SStringW& text) {
    if (text.IsEmpty()) return text;
    auto rt = Prepared(window);
    if (!rt) return text;
    int w = window->GetClientRect().Width();
    if (Width(rt.get(), text) <= w) return text;
    // Split at either separator, keeping which one was used.
    wchar_t sep = text.Find(L'\\') >= 0 ? L'\\' : L'/';
    std::vector<SStringW> parts;
    SStringW rest = text;
    for (int pos; (pos = rest.Find(sep)) >= 0;) {
        parts.push_back(rest.Left(pos));
        rest = rest.Mid(pos + 1);
    }
    parts.push_back(rest);
    const SStringW& file = parts.back();
    if (parts.size() >= 3) {
        // Drop components after the first one, nearest the start first.
        for (size_t keepFrom = 1; keepFrom < parts.size(); ++keepFrom) {
            // For "C:\a\b\f.txt", keepFrom 2 tries "C:\...\b\f.txt" and 3 tries "C:\...\f.txt";
            // the file name is part of each candidate.
            SStringW candidate = parts[0] + sep + Dots();
            for (size_t i = keepFrom; i < parts.size(); ++i) candidate += SStringW(1, sep) + parts[i];
            if (keepFrom == 1) continue;  // nothing dropped yet
            if (Width(rt.get(), candidate) <= w) return candidate;
        }
    }
    // Only the file name is left to shorten.
    SStringW tail = SStringW(Dots()) + sep + file;
    if (Width(rt.get(), tail) <= w) return tail;
    SStringW shortened = file;
    while (!shortened.IsEmpty() && Width(rt.get(), SStringW(Dots()) + sep + shortened + Dots()) > w)
        shortened.pop_back();
    // The dots are returned even when they alone are wider than the window.
    if (shortened.IsEmpty()) return Dots();
    return SStringW(SStringW(Dots()) + sep + shortened + Dots());
}

void SetEditTextKeepSel(SWindow* edit, const SStringW& text) {
    if (!edit) return;
    edit->SetEventMute(TRUE);
    CHARRANGE cr;
    // The selection is read before the text is replaced, since it belongs to the old text.
    edit->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    edit->SetWindowText(text);
    edit->SetToolTipText(text);
    if (edit->IsFocused()) {
        // An old selection of (0, 0) with a new text of five characters becomes (0, 5).
        if (cr.cpMin == 0 && cr.cpMax == 0 && !text.IsEmpty()) cr.cpMax = text.GetLength();
        edit->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    }
    edit->SetEventMute(FALSE);
}

bool SelectComboItemByText(SComboBox* combo, const SStringW& text) {
    if (!combo) return false;
    // Among items with equal texts the lowest index wins.
    for (int i = 0; i < combo->GetCount(); ++i) {
        if (combo->GetLBText(i) == text) {
            combo->SetCurSel(i);
            return true;
        }
    }
    return false;
}

}  // namespace SOUI
