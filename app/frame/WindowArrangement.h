#pragma once
// Keeps satellite windows (the drawing palette) glued to the mirror frame: each
// registered window has a rule saying on which side of the frame it stands and
// which edge it lines up with; Apply moves them all after the frame moved or
// resized. UI thread only.
#include <map>

#include "uikit/soui/SouiDefs.h"

// A window the arrangement can move: the palette's host implements it.
class IArrangedWindow {
public:
    virtual ~IArrangedWindow() = default;
    // Screen rectangle of the whole window.
    virtual SOUI::CRect GetArrangedRect() const = 0;
    // Moves and sizes the window (with repaint).
    virtual void MoveArranged(const SOUI::CRect& rect) = 0;
};

struct ArrangeRule {
    enum Side { Left = 1, Above = 2, Right = 3, Below = 4 };
    enum Align { StartEdge = 1, EndEdge = 2 };
    int side = Right;
    int align = StartEdge;
    int dx = 0;
    int dy = 0;
    bool operator==(const ArrangeRule& o) const {
        return side == o.side && align == o.align && dx == o.dx && dy == o.dy;
    }
};

class WindowArrangement {
public:
    // Sets the window's rule, replacing an older one.
    void Register(IArrangedWindow* window, int side, int align, int dx, int dy);
    void Unregister(IArrangedWindow* window);
    void Clear() { m_rules.clear(); }
    bool IsRegistered(IArrangedWindow* window) const { return m_rules.count(window) != 0; }
    const ArrangeRule* RuleOf(IArrangedWindow* window) const;
    // Moves every registered window to Place(anchor, its rectangle, its rule).
    void Apply(const SOUI::CRect& anchor) const;

    // The window's rectangle next to the anchor: same size, top-left corner
    // from the rule's side, alignment and offsets. Unknown sides leave it as is.
    static SOUI::CRect Place(const SOUI::CRect& anchor, const SOUI::CRect& window, const ArrangeRule& rule);

private:
    std::map<IArrangedWindow*, ArrangeRule> m_rules;
};
