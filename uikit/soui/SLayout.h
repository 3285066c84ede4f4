#pragma once
// Where a control goes in its parent. Two kinds of containers:
// - absolute ("pos" on each child; the default): pos="x1,y1[,x2,y2]" where
//   each item is N (from the parent's left/top), -N (from its right/bottom),
//   |N (from its centre), N% (percent of its size), [N / {N (from the previous
//   sibling's far / near edge), ]N / }N (from the next sibling's near / far
//   edge), and, for x2/y2 only, @N (a size). With two items the size comes
//   from width/height (-1 the content, -2 up to the far edge) and
//   offset="fx,fy" shifts by fractions of the own size (-0.5 centres).
// - layout="vbox" / "hbox": children one after the other; size, width,
//   height (-1 content, -2 fill), weight (share of the space left), extend
//   ="l,t,r,b" (space around), layout_gravity (cross-axis alignment, else the
//   container's gravity) and the container's interval (space between).
// Lengths take the default unit (dp in the program) unless they name one.
#include <vector>

#include "uikit/soui/SLayoutSize.h"

namespace SOUI {

struct SPosItem {
    enum Type { Absolute, Far, Center, Percent, PrevFar, PrevNear, NextNear, NextFar, Size };
    Type type = Absolute;
    SLayoutSize value{0.f, SLayoutSize::px};
    bool negative = false;  // for centre and sibling references
    float percent = 0.f;
};

enum Gravity { G_Undefined = -1, G_Left = 0, G_Top = 0, G_Center = 1, G_Right = 2, G_Bottom = 2 };

struct SLayoutParam {
    std::vector<SPosItem> pos;  // 0, 2 or 4 items
    SLayoutSize width{SLayoutSize::SIZE_WRAP_CONTENT, SLayoutSize::px};
    SLayoutSize height{SLayoutSize::SIZE_WRAP_CONTENT, SLayoutSize::px};
    bool sizeGiven = false;  // width/height/size was set explicitly
    float offsetX = 0.f, offsetY = 0.f;
    float weight = 0.f;
    int gravity = G_Undefined;  // layout_gravity
    SLayoutSize extend[4] = {{0.f, SLayoutSize::px}, {0.f, SLayoutSize::px}, {0.f, SLayoutSize::px},
                             {0.f, SLayoutSize::px}};  // left, top, right, bottom

    // False when the text is no valid pos.
    bool ParsePos(const SStringW& value);
    bool HasNextRef() const;
};

enum LayoutType { Layout_Absolute = 0, Layout_VBox, Layout_HBox };

int ParseGravity(const SStringW& value);

}  // namespace SOUI
