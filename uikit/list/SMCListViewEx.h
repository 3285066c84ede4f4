#pragma once
// SMCListViewEx ("mclistviewex"): the multi-column list with multi-selection
// gestures, a selection band and drag-to-reorder of rows, for an adapter that
// also implements IMcListSelectAdapter (without it, the gestures tell nobody).
//
// Mouse (left button; the row under the pointer among the rows in view):
//   press on a row the adapter reports selected (canSwapItem): a drag may start;
//   other press: the single selection is cleared (with events), a band is armed,
//     the adapter hears OnItemPress(row or -1);
//   Ctrl+press: OnItemToggle, the row redrawn checked or not, OnGestureEnd;
//   Shift+press: OnItemRange, OnGestureEnd;
//   moving: more than 100 ms after a drag-armed press the drag starts; more
//     than 100 ms after a press on a row OnHoldOver(row under the pointer);
//     the band follows the pointer (OnBandOver for the rows it passes) and
//     scrolls the list a line every 10 ms (timer 110) while the pointer is
//     above or below the list; a drag targets the row under the pointer
//     (above it in its upper half) and scrolls at the edges;
//   release: a drag that never started delivers the press and release to the
//     row; a drag asks OnMoveSelectedTo(target row, or the next one when
//     dropping below it; -1 over empty space); a band ends (OnGestureEnd).
// The band is drawn in colorDropBk at dropBkAlpha, the drop line droplineheight
// pixels in colorSwapLine. hscrollshow/vscrollshow="0" hide the bars (the keys
// and the wheel still scroll). UI thread only.
#include <cstdint>

#include "uikit/soui/SMCListView.h"

namespace SOUI {

// The selection and move operations of an adapter behind the gestures.
class IMcListSelectAdapter {
public:
    virtual ~IMcListSelectAdapter() = default;
    virtual void OnItemToggle(int index) = 0;
    virtual void OnItemRange(int index) = 0;
    virtual void OnItemPress(int index) = 0;
    virtual void OnBandOver(int index) = 0;
    virtual void OnHoldOver(int index) = 0;
    virtual void OnGestureEnd() = 0;
    virtual void OnMoveSelectedTo(int index) = 0;
    virtual void SetCurrentIndex(int index) = 0;
    virtual bool IsItemSelected(int index) = 0;
};

class SMCListViewEx;
// The list's observer of its adapter: a change of the data or of one item
// rebuilds the rows in view, an invalidation refreshes them.
class SMCListViewDataSetObserverEx : public ILvDataSetObserver {
public:
    explicit SMCListViewDataSetObserverEx(SMCListViewEx* list) : m_list(list) {}
    void onChanged() override;
    void onInvalidated() override;
    void OnItemChanged(int position) override;

private:
    SMCListViewEx* m_list;
};

inline constexpr UINT kListAutoScrollTimer = 110;

class SMCListViewEx : public SMCListView {
    SOUI_CLASS_NAME(SMCListView, L"mclistviewex")
    friend class SMCListViewDataSetObserverEx;

public:
    SMCListViewEx();
    ~SMCListViewEx() override;
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading = FALSE) override;
    BOOL SetAdapter(ILvAdapter* adapter) override;

    bool IsBandActive() const { return m_bandActive; }
    bool IsDragging() const { return m_dragging; }
    bool IsAutoScrollRunning() const { return m_timerRunning; }
    // The drop target while dragging: row and whether the drop goes above it.
    int GetDropTarget(bool* above = nullptr) const {
        if (above) *above = m_dropAbove;
        return m_dropIndex;
    }

protected:
    ILvDataSetObserver* DataSetObserver() override { return &m_observerEx; }
    // Milliseconds of a steady clock (tests give their own).
    virtual int64_t NowMs() const;
    BOOL OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnSelectionSet(int i) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnPaint(IRenderTarget* rt) override;
    void UpdateDropTarget(CPoint pt);
    void UpdateBand(CPoint pt);
    void EndGestures();
    void OnAutoScroll();
    CRect BandRect() const;
    IMcListSelectAdapter* Sel() const { return m_selAdapter; }

    IMcListSelectAdapter* m_selAdapter = nullptr;
    SMCListViewDataSetObserverEx m_observerEx{this};
    bool m_canSwapItem = true;
    COLORREF m_colorSwapLine = RGBA(0, 0, 0, 255);
    COLORREF m_colorDropBk = 0x00FF0000;
    int m_dropBkAlpha = 88;
    int m_dropLineHeight = 1;
    bool m_hotTrack = false;

    // Gesture state.
    bool m_bandArmed = false, m_bandActive = false;
    bool m_dragArmed = false, m_dragging = false, m_moved = false;
    bool m_dropAbove = false;
    int m_dropIndex = -1;
    CPoint m_bandAnchor, m_bandPoint;  // content coordinates (y includes the scroll offset)
    bool m_edgeLeft = false, m_edgeRight = false, m_edgeAbove = false, m_edgeBelow = false;
    int64_t m_dragPressTime = 0, m_holdPressTime = 0;
    bool m_timerRunning = false;
    CPoint m_lastPoint;
    WPARAM m_pressFlags = 0;
};

// Scrolls the list so that row index shows: in the vertical direction (1) or
// the horizontal one (0, by the same row positions); with alignTop the row
// becomes the first in view, else a row below the view ends at its bottom
// (with the divider). FALSE for a null list or a negative index.
BOOL EnsureListItemVisible(SMCListViewEx* list, int index, int vertical, bool alignTop);

}  // namespace SOUI
