// The toolkit's layout of a control's children: desired sizes, the absolute
// layout by "pos" attributes and the linear (horizontal/vertical) layout.
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "uikit/soui/SHostWnd.h"
#include "uikit/soui/SWindow.h"

namespace SOUI {

// Measures a control from its content and places its visible children inside its layout rectangle.
// Measuring runs bottom-up: GetDesiredSize asks DesiredOfChildren, which asks the children's
// GetDesiredSize in turn, until childless controls measure their text and skin. Placement works on
// one level: UpdateChildrenPosition picks the absolute or the linear layout, which computes a
// rectangle per child and hands it to Move. Both phases read the same m_layout, m_visible and
// m_children, so a change to how a size kind is treated in one usually needs its counterpart in
// the other. Relayout requests and immediate updates are passed on to the container or a
// windowless root.
void SWindow::RequestRelayout() {
    if (!m_widget) {
        // A root that is found takes over the request and the container is not asked; without one
        // the request falls through to m_container.
        if (IWindowlessRoot* root = FindWindowlessRoot()) return root->OnWindowlessRelayout(this);
    }
    if (m_container) m_container->ScheduleRelayout();
}

void SWindow::UpdateLayout() {
    if (m_container) m_container->UpdateLayoutNow();
}

// Returns the content size only; the caller adds margin and padding. Hidden children take no space
// and no interval.
SIZE SWindow::DesiredOfChildren(int wid, int hei) {
    SIZE sz{0, 0};
    bool vertical = m_layoutType == Layout_VBox;
    int interval = Px(m_interval);
    int visible = 0;
    for (SWindow* c : m_children) {
        if (!c->m_visible) continue;
        SLayoutParam& lp = c->m_layout;
        int ext[4];
        for (int i = 0; i < 4; ++i) ext[i] = c->Px(lp.extend[i]);
        SIZE want{0, 0};
        // A match-parent side also triggers the measuring, although its result is then counted as
        // 0: such a child must not enlarge the parent whose size it will take.
        bool needW = !lp.width.isSpecified(), needH = !lp.height.isSpecified();
        if (needW || needH) want = c->GetDesiredSize(lp.width.isSpecified() ? c->Px(lp.width) : -1,
                                                     lp.height.isSpecified() ? c->Px(lp.height) : -1);
        int w = lp.width.isSpecified() ? c->Px(lp.width) : (lp.width.isMatchParent() ? 0 : want.cx);
        int h = lp.height.isSpecified() ? c->Px(lp.height) : (lp.height.isMatchParent() ? 0 : want.cy);
        if (m_layoutType == Layout_Absolute) {
            // Children placed from the near edges count; the rest follow the parent.
            int x = 0, y = 0;
            if (lp.pos.size() >= 2) {
                if (lp.pos[0].type == SPosItem::Absolute) x = c->Px(lp.pos[0].value);
                if (lp.pos[1].type == SPosItem::Absolute) y = c->Px(lp.pos[1].value);
            }
            // Four coordinates override the width and height worked out above. With 10,10,110,40,
            // all absolute, w is 100 and h is 30, so the child asks for an extent of 110 by 40. A
            // far edge of another kind falls back to the measured size, measuring now if want is
            // still 0.
            if (lp.pos.size() == 4) {
                if (lp.pos[2].type == SPosItem::Absolute) w = c->Px(lp.pos[2].value) - x;
                else if (lp.pos[2].type == SPosItem::Size) w = c->Px(lp.pos[2].value);
                else w = want.cx ? want.cx : c->GetDesiredSize(-1, -1).cx;
                if (lp.pos[3].type == SPosItem::Absolute) h = c->Px(lp.pos[3].value) - y;
                else if (lp.pos[3].type == SPosItem::Size) h = c->Px(lp.pos[3].value);
                else h = want.cy ? want.cy : c->GetDesiredSize(-1, -1).cy;
            }
            sz.cx = std::max<LONG>(sz.cx, x + w);
            sz.cy = std::max<LONG>(sz.cy, y + h);
        } else if (vertical) {
            sz.cx = std::max<LONG>(sz.cx, w + ext[0] + ext[2]);
            // The interval goes before each visible child but the first: heights 20 and 30 with an
            // interval of 5 give 55.
            sz.cy += h + ext[1] + ext[3] + (visible ? interval : 0);
        } else {
            sz.cx += w + ext[0] + ext[2] + (visible ? interval : 0);
            sz.cy = std::max<LONG>(sz.cy, h + ext[1] + ext[3]);
        }
        ++visible;
    }
    (void)wid;
    (void)hei;
    return sz;
}

// A negative wid or hei means that side is unconstrained. The offered and the returned sizes both
// include margin and padding, which are taken off before the content is measured and added back at
// the end.
SIZE SWindow::GetDesiredSize(int wid, int hei) {
    CRect margin = GetStyleMargin(), padding = GetStylePadding();
    int extraW = margin.left + margin.right + padding.left + padding.right;
    int extraH = margin.top + margin.bottom + padding.top + padding.bottom;
    SIZE sz{0, 0};
    if (!m_children.empty()) {
        sz = DesiredOfChildren(wid < 0 ? -1 : wid - extraW, hei < 0 ? -1 : hei - extraH);
    } else {
        SStringW text = GetWindowText();
        if (!text.IsEmpty()) {
            auto rt = SApplication::getSingleton().CreateRenderTarget(0, 0);
            BeforePaint(rt.get());
            // The size is read from rc.right and rc.bottom, which holds only while the text starts
            // at 0,0, so the alignment flags are removed for measuring.
            UINT fmt = m_style.GetTextAlign() & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_END_ELLIPSIS);
            // 10000 stands in for an unlimited side; a given width is kept at 1 or more even when
            // the margins use it up.
            RECT rc{0, 0, wid < 0 ? 10000 : std::max(1, wid - extraW), 10000};
            DrawText(rt.get(), text, rc, fmt | DT_CALCRECT);
            sz = SIZE{rc.right, rc.bottom};
        }
        if (ISkinObj* skin = GetBkgndSkin()) {
            SIZE s = skin->GetSkinSize();
            if (text.IsEmpty() || m_children.empty()) {
                // The skin's size covers the whole control, so the extras come off first. With a
                // skin 100 wide, extras of 10 and text 60 wide, the content becomes 90 and the
                // result 100.
                sz.cx = std::max(sz.cx, s.cx - extraW);
                sz.cy = std::max(sz.cy, s.cy - extraH);
            }
        }
    }
    return SIZE{sz.cx + extraW, sz.cy + extraH};
}

void SWindow::UpdateChildrenPosition() {
    if (m_children.empty()) return;
    CRect area = GetChildrenLayoutRect();
    if (m_layoutType == Layout_Absolute) LayoutAbsolute(area);
    else LayoutLinear(area, m_layoutType == Layout_VBox);
}

void SWindow::LayoutAbsolute(const CRect& area) {
    // Turns one pos item into a coordinate in the same space as area. nearCoord matters only to
    // Size items, which measure from the edge already computed.
    auto evalCoord = [&](SWindow* c, const SPosItem& item, bool horz, bool second, int nearCoord) -> int {
        int base = horz ? area.left : area.top;
        int far = horz ? area.right : area.bottom;
        int len = far - base;
        int v = c->Px(item.value);
        int sign = item.negative ? -1 : 1;
        switch (item.type) {
        case SPosItem::Absolute: return base + v;
        case SPosItem::Far: return far - v;
        // With a length of 200 and a value of 30, a negative item lands at base + 70 and a
        // positive one at base + 130.
        case SPosItem::Center: return base + len / 2 + sign * v;
        case SPosItem::Percent: return base + static_cast<int>(std::lround(len * item.percent / 100.f));
        case SPosItem::Size: return nearCoord + v;
        case SPosItem::PrevFar:
        case SPosItem::PrevNear: {
            // Hidden siblings are skipped because the loops below do not place them. With no
            // visible one left, the parent's near edge serves as the reference.
            SWindow* prev = c->GetPrevSibling();
            while (prev && !prev->m_visible) prev = prev->GetPrevSibling();
            if (!prev) return base + sign * v;
            CRect r = prev->m_rcWindow;
            int edge = item.type == SPosItem::PrevFar ? (horz ? r.right : r.bottom) : (horz ? r.left : r.top);
            return edge + sign * v;
        }
        case SPosItem::NextNear:
        case SPosItem::NextFar: {
            SWindow* next = c->GetNextSibling();
            while (next && !next->m_visible) next = next->GetNextSibling();
            // For references to the next sibling a positive value moves back towards the near
            // edge: if that sibling's left is 80, a value of 10 gives 70.
            if (!next) return far - sign * v;
            CRect r = next->m_rcWindow;
            int edge = item.type == SPosItem::NextNear ? (horz ? r.left : r.top) : (horz ? r.right : r.bottom);
            return edge - sign * v;
        }
        }
        (void)second;
        return base;
    };
    auto place = [&](SWindow* c) {
        SLayoutParam& lp = c->m_layout;
        CRect rc;
        if (lp.pos.size() == 4) {
            // Left and top must come first, since Size items for right and bottom are added to
            // them.
            rc.left = evalCoord(c, lp.pos[0], true, false, 0);
            rc.top = evalCoord(c, lp.pos[1], false, false, 0);
            rc.right = evalCoord(c, lp.pos[2], true, true, rc.left);
            rc.bottom = evalCoord(c, lp.pos[3], false, true, rc.top);
        } else {
            int x = lp.pos.size() == 2 ? evalCoord(c, lp.pos[0], true, false, 0) : area.left;
            int y = lp.pos.size() == 2 ? evalCoord(c, lp.pos[1], false, false, 0) : area.top;
            if (lp.pos.empty() && !lp.sizeGiven) {
                // Neither pos nor size: the window fills its parent.
                rc = area;
            } else {
                int w = 0, h = 0;
                SIZE want{0, 0};
                if (lp.width.isWrapContent() || lp.height.isWrapContent())
                    want = c->GetDesiredSize(lp.width.isSpecified() ? c->Px(lp.width) : -1,
                                             lp.height.isSpecified() ? c->Px(lp.height) : -1);
                // Match-parent reaches from the child's own start to the area's far edge: x = 40
                // in an area ending at 300 gives 260.
                w = lp.width.isSpecified() ? c->Px(lp.width) : lp.width.isMatchParent() ? area.right - x : want.cx;
                h = lp.height.isSpecified() ? c->Px(lp.height) : lp.height.isMatchParent() ? area.bottom - y : want.cy;
                // The offsets are fractions of the child's own size, so they can be applied only
                // once w and h are known. An offsetX of -0.5 with a width of 80 shifts the child
                // left by 40, centring it on x.
                x += static_cast<int>(std::lround(lp.offsetX * w));
                y += static_cast<int>(std::lround(lp.offsetY * h));
                rc = CRect(x, y, x + w, y + h);
            }
        }
        c->Move(rc);
    };
    // Sibling references read m_rcWindow as it stands at that moment, so order matters: children
    // without a next reference go first, in child order, and the others follow once those have
    // been placed.
    for (SWindow* c : m_children)
        if (c->m_visible && !c->m_layout.HasNextRef()) place(c);
    for (SWindow* c : m_children)
        if (c->m_visible && c->m_layout.HasNextRef()) place(c);
}

// Works in three steps: measure each visible child, share out the space left along the main axis
// by weight, then place the children one after another. Main is the stacking direction and cross
// the other one.
void SWindow::LayoutLinear(const CRect& area, bool vertical) {
    struct Item {
        SWindow* w;
        int main = 0, cross = 0;
        int ext[4] = {0, 0, 0, 0};
        float weight = 0.f;
    };
    std::vector<Item> items;
    int interval = Px(m_interval);
    int mainLen = vertical ? area.Height() : area.Width();
    int crossLen = vertical ? area.Width() : area.Height();
    int used = 0;
    float weights = 0.f;
    for (SWindow* c : m_children) {
        if (!c->m_visible) continue;
        Item it{c};
        SLayoutParam& lp = c->m_layout;
        for (int i = 0; i < 4; ++i) it.ext[i] = c->Px(lp.extend[i]);
        const SLayoutSize& mainSize = vertical ? lp.height : lp.width;
        const SLayoutSize& crossSize = vertical ? lp.width : lp.height;
        int crossExt = vertical ? it.ext[0] + it.ext[2] : it.ext[1] + it.ext[3];
        int mainExt = vertical ? it.ext[1] + it.ext[3] : it.ext[0] + it.ext[2];
        if (crossSize.isSpecified()) it.cross = c->Px(crossSize);
        else if (crossSize.isMatchParent()) it.cross = crossLen - crossExt;
        it.weight = lp.weight;
        // A child that matches the parent along the main axis keeps a base of 0 and gets its
        // length as a share of the leftover, with weight 1 unless it has its own.
        if (mainSize.isMatchParent() && it.weight <= 0.f) it.weight = 1.f;
        if (mainSize.isSpecified()) it.main = c->Px(mainSize);
        if (crossSize.isWrapContent() || mainSize.isWrapContent()) {
            // The cross size is offered and the main side left open, so in a vertical box text is
            // measured at the width it can have and its height follows.
            int offerW = vertical ? (crossSize.isWrapContent() ? crossLen - crossExt : it.cross) : -1;
            int offerH = vertical ? -1 : (crossSize.isWrapContent() ? crossLen - crossExt : it.cross);
            SIZE want = c->GetDesiredSize(offerW, offerH);
            if (crossSize.isWrapContent()) it.cross = vertical ? want.cx : want.cy;
            // A weighted wrap-content child keeps a base of 0 and lives on its share alone,
            // whereas a specified size stays as the base and the share is added to it.
            if (mainSize.isWrapContent() && it.weight <= 0.f) it.main = vertical ? want.cy : want.cx;
        }
        used += it.main + mainExt;
        weights += it.weight > 0.f ? it.weight : 0.f;
        items.push_back(it);
    }
    // From here on items is not empty, so size() - 1 below cannot wrap around.
    if (items.empty()) return;
    used += interval * static_cast<int>(items.size() - 1);
    // When the children need more than the area has, nothing is shared out; they keep their base
    // sizes and run past the far edge.
    int left = std::max(0, mainLen - used);
    int given = 0;
    float seen = 0.f;
    for (auto& it : items) {
        if (it.weight <= 0.f || weights <= 0.f) continue;
        // Shares are cumulative so rounding never loses a pixel.
        seen += it.weight;
        // With 100 left and three weights of 1, the running totals are 33, 67 and 100, so the
        // shares are 33, 34 and 33.
        int upto = static_cast<int>(std::lround(left * seen / weights));
        it.main += upto - given;
        given = upto;
    }
    int cursor = vertical ? area.top : area.left;
    for (auto& it : items) {
        // The child's own gravity wins over the container's, and G_Left is the default. It acts
        // across the stacking direction, so in a horizontal box G_Left means top and G_Right
        // bottom.
        int gravity = it.w->m_layout.gravity != G_Undefined ? it.w->m_layout.gravity
                                                            : (m_layoutGravity != G_Undefined ? m_layoutGravity : G_Left);
        int crossStart = vertical ? area.left + it.ext[0] : area.top + it.ext[1];
        int crossSpace = crossLen - (vertical ? it.ext[0] + it.ext[2] : it.ext[1] + it.ext[3]);
        int crossPos = crossStart;
        // With a cross space of 100 and a child of 40, centring moves it 30 from the start.
        if (gravity == G_Center) crossPos = crossStart + (crossSpace - it.cross) / 2;
        else if (gravity == G_Right) crossPos = crossStart + crossSpace - it.cross;
        CRect rc;
        if (vertical) {
            cursor += it.ext[1];
            rc = CRect(crossPos, cursor, crossPos + it.cross, cursor + it.main);
            cursor += it.main + it.ext[3] + interval;
        } else {
            cursor += it.ext[0];
            rc = CRect(cursor, crossPos, cursor + it.main, crossPos + it.cross);
            cursor += it.main + it.ext[2] + interval;
        }
        it.w->Move(rc);
    }
}

}  // namespace SOUI
