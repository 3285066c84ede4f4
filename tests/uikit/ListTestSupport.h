/*
 * Fills reusable row panels from test data and turns list callbacks into vectors that a test
 * compares afterwards. A panel is built from the template once and refilled on later getView
 * calls, so its click handlers read the row from the window's user data when they fire. Tests edit
 * the texts directly and then call a notify method to make the list take them up. The input
 * helpers translate host points to widget points and deliver Qt events synchronously, so results
 * can be checked on the next line.
 */
#pragma once
// Shared by the list tests: an adapter over a vector of texts that records
// what the lists tell it, and mouse and key helpers in host coordinates.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "ToolkitTestSupport.h"
#include "uikit/list/SMCListViewEx.h"
#include "uikit/soui/SAdapterBase.h"

namespace lt {

using namespace SOUI;

// Rows of texts; a row's "col_a" shows the text, "col_b" the index, its
// button "btn" reports clicks with the row (its user data).
class TextAdapter : public SMcAdapterBase, public IMcListSelectAdapter {
public:
    explicit TextAdapter(int rows) {
        for (int i = 0; i < rows; ++i) texts.push_back(L"row " + std::to_wstring(i));
    }
    std::vector<std::wstring> texts;
    // Grown on demand by OnItemToggle, so it may be shorter than texts; IsSel counts an index past
    // its end as not selected.
    std::vector<bool> selected;
    int views = 0;
    // rowPresses is filled when the left button goes up on col_a, presses when the list calls
    // OnItemPress.
    std::vector<int> buttonClicks, rowPresses, moves, toggles, ranges, presses, bandOver, current;
    int gestureEnds = 0;

    int getCount() override { return static_cast<int>(texts.size()); }
    void getView(int position, SWindow* item, pugi::xml_node tpl) override {
        ++views;
        // A reused panel already has its children, so building and subscribing are skipped;
        // subscribing again could record one click more than once.
        if (item->GetChildrenCount() == 0) {
            item->InitFromXml(tpl);
            if (SWindow* btn = item->FindChildByName(L"btn"))
                btn->subscribeEvent(EVT_CMD, [this, btn](EventArgs*) {
                    // The row is read at click time because the panel may have been refilled for
                    // another position since the handler was attached.
                    buttonClicks.push_back(static_cast<int>(btn->GetUserData()));
                    return true;
                });
            if (SWindow* a = item->FindChildByName(L"col_a"))
                a->subscribeEvent(EVT_LBUTTONUP, [this, a](EventArgs*) {
                    rowPresses.push_back(static_cast<int>(a->GetUserData()));
                    return true;
                });
        }
        if (SWindow* a = item->FindChildByName(L"col_a")) {
            a->SetWindowText(texts[static_cast<size_t>(position)]);
            a->SetUserData(static_cast<ULONG_PTR>(position));
        }
        if (SWindow* b = item->FindChildByName(L"col_b")) b->SetWindowText(std::to_wstring(position));
        if (SWindow* btn = item->FindChildByName(L"btn")) btn->SetUserData(static_cast<ULONG_PTR>(position));
    }
    SStringW GetColumnName(int col) const override {
        static const wchar_t* names[] = {L"col_a", L"col_b", L"col_c"};
        return col >= 0 && col < 3 ? names[col] : L"";
    }
    std::vector<int> sorts;
    BOOL OnSort(int col, SHDSORTFLAG* flags, int n) override {
        // Recorded before the range check, so a rejected column shows up too.
        sorts.push_back(col);
        if (col < 0 || col >= n) return FALSE;
        // Anything but ST_DOWN becomes ST_DOWN, so a first click on an unsorted column gives
        // ST_DOWN and the next ST_UP. The other columns keep their flags.
        flags[col] = flags[col] == ST_DOWN ? ST_UP : ST_DOWN;
        // A reversal, not a sort: with 1000 rows "row 999" comes first, and a second call restores
        // the order.
        std::reverse(texts.begin(), texts.end());
        return TRUE;
    }
    bool IsSel(int i) const { return i >= 0 && i < static_cast<int>(selected.size()) && selected[static_cast<size_t>(i)]; }

    // IMcListSelectAdapter
    void OnItemToggle(int i) override {
        toggles.push_back(i);
        // i must be at least 0. Toggling row 4 on an empty vector grows it to five entries, all
        // false, before entry 4 is flipped.
        if (static_cast<int>(selected.size()) <= i) selected.resize(static_cast<size_t>(i) + 1);
        selected[static_cast<size_t>(i)] = !selected[static_cast<size_t>(i)];
    }
    void OnItemRange(int i) override { ranges.push_back(i); }
    void OnItemPress(int i) override { presses.push_back(i); }
    void OnBandOver(int i) override { bandOver.push_back(i); }
    void OnHoldOver(int) override {}
    void OnGestureEnd() override { ++gestureEnds; }
    void OnMoveSelectedTo(int i) override { moves.push_back(i); }
    void SetCurrentIndex(int i) override { current.push_back(i); }
    bool IsItemSelected(int i) override { return IsSel(i); }

    using SAdapterBaseT::notifyDataSetChanged;
};

// A mouse event on w's widget at a point in host client coordinates.
inline void Mouse(SWindow* w, QEvent::Type type, CPoint hostPt, Qt::MouseButtons buttons = Qt::NoButton,
                  Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // w needs a widget of its own; row windows have none, so their events are sent through the
    // list.
    QWidget* qw = w->GetWidget();
    CRect rc = w->GetWindowRect();
    QPointF at(hostPt.x - rc.left, hostPt.y - rc.top);
    // Qt separates the button that caused the event from those still held: a move has no causing
    // button, and a release no longer lists the left one as held.
    Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, qw->mapToGlobal(at), button, buttons, mods);
    QApplication::sendEvent(qw, &e);
}

inline void Press(SWindow* w, CPoint pt, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(w, QEvent::MouseButtonPress, pt, Qt::LeftButton, mods);
}
inline void Release(SWindow* w, CPoint pt) { Mouse(w, QEvent::MouseButtonRelease, pt, Qt::NoButton); }
inline void MoveHeld(SWindow* w, CPoint pt) { Mouse(w, QEvent::MouseMove, pt, Qt::LeftButton); }
inline void MoveFree(SWindow* w, CPoint pt) { Mouse(w, QEvent::MouseMove, pt, Qt::NoButton); }

inline void Key(SHostWnd& host, int key) {
    // Chosen once, so press and release reach the same widget even if the press moves the focus.
    QWidget* target = host.GetHostWidget()->focusWidget();
    if (!target) target = host.GetHostWidget();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

inline void Wheel(SWindow* w, CPoint hostPt, int delta) {
    QWidget* qw = w->GetWidget();
    CRect rc = w->GetWindowRect();
    QPointF at(hostPt.x - rc.left, hostPt.y - rc.top);
    // delta is the vertical angle: 120 is one notch, and a negative value scrolls down.
    QWheelEvent e(at, qw->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(qw, &e);
}

// The centre of row i's rectangle.
template <class List>
CPoint RowCentre(List* list, int i) {
    CRect rc = list->GetItemRect(i);
    // Only y is centred; x stays 10 pixels from the left, clear of buttons at the right edge. A
    // row from 64 to 94 gives y 79.
    return CPoint(rc.left + 10, (rc.top + rc.bottom) / 2);
}

}  // namespace lt
