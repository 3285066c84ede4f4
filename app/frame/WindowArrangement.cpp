/*
 * Keeps one placement rule per window and works out where each window stands beside an anchor
 * rectangle. Apply passes each window's current rectangle through Place and hands the result back,
 * so the size is kept. The map holds bare pointers, so a window must be unregistered before it is
 * destroyed.
 */
#include "app/frame/WindowArrangement.h"

using SOUI::CRect;

void WindowArrangement::Register(IArrangedWindow* window, int side, int align, int dx, int dy) {
    if (!window) return;
    m_rules[window] = ArrangeRule{side, align, dx, dy};
}

void WindowArrangement::Unregister(IArrangedWindow* window) { m_rules.erase(window); }

const ArrangeRule* WindowArrangement::RuleOf(IArrangedWindow* window) const {
    const auto it = m_rules.find(window);
    return it == m_rules.end() ? nullptr : &it->second;
}

void WindowArrangement::Apply(const CRect& anchor) const {
    for (const auto& [window, rule] : m_rules) window->MoveArranged(Place(anchor, window->GetArrangedRect(), rule));
}

CRect WindowArrangement::Place(const CRect& anchor, const CRect& window, const ArrangeRule& rule) {
    const int w = window.Width();
    const int h = window.Height();
    const bool endEdge = rule.align == ArrangeRule::EndEdge;
    const int baseY = endEdge ? anchor.bottom - h : anchor.top;
    const int baseX = endEdge ? anchor.right - w : anchor.left;
    int x = 0;
    int y = 0;
    switch (rule.side) {
        case ArrangeRule::Left:
            // With anchor.left 100, dx -5 and a width of 40, x is 55 and the window's right edge
            // lies at 95.
            x = anchor.left + rule.dx - w;
            y = baseY + rule.dy;
            break;
        case ArrangeRule::Above:
            x = baseX + rule.dx;
            y = anchor.top + rule.dy - h;
            break;
        case ArrangeRule::Right:
            x = anchor.right + rule.dx;
            y = baseY + rule.dy;
            break;
        case ArrangeRule::Below:
            x = baseX + rule.dx;
            y = anchor.bottom + rule.dy;
            break;
        default:
            return window;
    }
    return CRect(x, y, x + w, y + h);
}
