#pragma once
// Basic types of the window toolkit: the wide string SStringW, the rectangle,
// size and point helpers, colours, attribute results and the class-identity
// macro every control and skin class carries. UI thread only, like the rest of
// the toolkit, unless a header says otherwise.
#include <cstdarg>
#include <cwchar>
#include <string>

#include "platform/VirtualKeys.h"  // virtual keys and the mouse key state (MK_*) of messages
#include "platform/WinTypes.h"
#include "platform/WinUser.h"

// Messages the toolkit's controls handle besides those of platform/WinUser.h.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
// Rich-edit selection messages (CHARRANGE* in lParam).
inline constexpr UINT EM_EXGETSEL = 1076;
inline constexpr UINT EM_EXSETSEL = 1079;

struct CHARRANGE {
    LONG cpMin = 0;
    LONG cpMax = 0;
};

// Text format flags of DrawText.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;


inline constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<short>(LOWORD(static_cast<uintptr_t>(lp))); }
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<short>(HIWORD(static_cast<uintptr_t>(lp))); }

namespace SOUI {

// What a control's dialog code (SWindow::OnGetDlgCode) claims of the keys
// before the host uses them for focus moves, accelerators and dialog keys.
inline constexpr UINT SC_WANTARROWS = 0x0001;
inline constexpr UINT SC_WANTTAB = 0x0002;
inline constexpr UINT SC_WANTRETURN = 0x0004;
inline constexpr UINT SC_WANTCHARS = 0x0080;
inline constexpr UINT SC_WANTALLKEYS = 0xFFFF;
inline constexpr UINT SC_WANTSYSKEY = 0x80000000;

// Attribute handler results: redraw, accepted without redraw, refused.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_ATTR_UNKNOWN = static_cast<HRESULT>(0x80004001u);

// Colours are 0xAABBGGRR, as RGBA() builds them.
using COLORREF = DWORD;
inline constexpr COLORREF RGBA(unsigned r, unsigned g, unsigned b, unsigned a) {
    return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16) | ((a & 0xFF) << 24);
}
inline constexpr COLORREF CR_INVALID = 0x00FFFFFF;  // fully transparent white: "no colour"
inline constexpr BYTE GetRValue(COLORREF c) { return c & 0xFF; }
inline constexpr BYTE GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
inline constexpr BYTE GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
inline constexpr BYTE GetAValue(COLORREF c) { return (c >> 24) & 0xFF; }

// The toolkit's wide string: a std::wstring with the few helpers its callers use.
class SStringW : public std::wstring {
public:
    SStringW() = default;
    SStringW(const wchar_t* s) : std::wstring(s ? s : L"") {}
    SStringW(const wchar_t* s, size_t n) : std::wstring(s, n) {}
    SStringW(const std::wstring& s) : std::wstring(s) {}
    SStringW(std::wstring&& s) : std::wstring(std::move(s)) {}
    SStringW(size_t n, wchar_t c) : std::wstring(n, c) {}

    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    operator const wchar_t*() const { return c_str(); }
    SStringW Left(int n) const { return n <= 0 ? SStringW() : SStringW(substr(0, static_cast<size_t>(n))); }
    SStringW Mid(int start, int n = -1) const;
    SStringW Right(int n) const;
    int Find(const wchar_t* what, int start = 0) const;
    int Find(wchar_t c, int start = 0) const;
    int ReverseFind(wchar_t c) const;
    SStringW& MakeLower();
    SStringW& Trim();
    int CompareNoCase(const wchar_t* other) const;
    void Format(const wchar_t* fmt, ...);
    static SStringW Fmt(const wchar_t* fmt, ...);
};
using SStringT = SStringW;

inline bool EqualNoCase(const wchar_t* a, const wchar_t* b) { return SStringW(a).CompareNoCase(b) == 0; }

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int px, int py) { x = px, y = py; }
    CPoint(const POINT& p) : POINT(p) {}
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h) { cx = w, cy = h; }
    CSize(const SIZE& s) : SIZE(s) {}
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    CRect(const POINT& pt, const SIZE& sz) { left = pt.x, top = pt.y, right = pt.x + sz.cx, bottom = pt.y + sz.cy; }

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(const POINT& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    void DeflateRect(const RECT& m) { left += m.left, top += m.top, right -= m.right, bottom -= m.bottom; }
    void DeflateRect(int dx, int dy) { left += dx, right -= dx, top += dy, bottom -= dy; }
    void InflateRect(const RECT& m) { left -= m.left, top -= m.top, right += m.right, bottom += m.bottom; }
    void InflateRect(int dx, int dy) { left -= dx, right += dx, top -= dy, bottom += dy; }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

}  // namespace SOUI

// Class identity of a toolkit class: the layout name, the base whose defaults
// it inherits, and the object kind (1 window, 2 skin). Put inside the class.
#define SOUI_CLASS_NAME_EX(baseClass, classname, kind)                                          \
public:                                                                                        \
    static const wchar_t* GetClassName() { return classname; }                                 \
    static int GetClassType() { return kind; }                                                 \
    static const wchar_t* BaseClassName() { return baseClass::GetClassName(); }                 \
    const wchar_t* GetObjectClass() const override { return classname; }                       \
    int GetObjectType() const override { return kind; }                                        \
    bool IsClass(const wchar_t* name) const override {                                         \
        return SOUI::EqualNoCase(name, classname) || baseClass::IsClass(name);                  \
    }

#define SOUI_CLASS_NAME(baseClass, classname) SOUI_CLASS_NAME_EX(baseClass, classname, baseClass::GetClassType())
