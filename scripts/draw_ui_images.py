#!/usr/bin/env python3
"""Draws the program's simple built-in images (logo, frames, buttons, the
toolkit's system images) into app/resources/uires/image/. Run it again after
changing a picture here; the PNGs it writes are kept in the tree.

Standard library only: each picture is a function of (x, y) -> RGBA, sampled
4x4 per pixel for smooth edges."""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "resources", "uires", "image")


def write_png(path, w, h, pixel):
    rows = []
    for y in range(h):
        row = bytearray([0])
        for x in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = pixel(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / 16
            if a > 0:
                px = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                px = [0, 0, 0]
            row += bytes(px + [round(a)])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def hexc(s, a=255):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


TRANSPARENT = (0, 0, 0, 0)


def round_rect_dist(x, y, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    out = math.hypot(max(dx, 0), max(dy, 0))
    return out + min(max(dx, dy), 0) - r


def sprites(w, h, states, draw_state):
    """States laid side by side, each w x h."""
    return w * len(states), h, lambda x, y: draw_state(states[min(int(x // w), len(states) - 1)], x % w, y)


def logo(x, y):
    # A blue rounded square with a white phone outline and a play mark.
    if round_rect_dist(x, y, 2, 2, 62, 62, 14) > 0:
        return TRANSPARENT
    d = round_rect_dist(x, y, 20, 10, 44, 54, 4)
    if -3 <= d <= 0:
        return hexc("ffffff")
    # play triangle in the phone
    if 27 <= x <= 39 and abs(y - 32) <= (x - 27) * -0.55 + 7:
        return hexc("ffffff")
    return hexc("2f80ed")


def shadow_frame(radius):
    # 30 x 30: a 7-pixel soft shadow around a white panel (nine-patch, margin 8).
    def pixel(x, y):
        d = round_rect_dist(x, y, 7, 7, 23, 23, radius)
        if d <= 0:
            return hexc("ffffff")
        a = max(0.0, 1.0 - d / 7.0) ** 2 * 60
        return (0, 0, 0, a)
    return pixel


def close_button(state, x, y):
    colours = ["999999", "333333", "000000", "cccccc"]
    d = min(abs((x - 8) - (y - 8)), abs((x - 8) + (y - 8))) / math.sqrt(2)
    if d <= 0.9 and 3 <= x <= 13 and 3 <= y <= 13:
        return hexc(colours[state])
    return TRANSPARENT


def push_button(fill, border):
    def draw(state, x, y):
        d = round_rect_dist(x, y, 0.5, 0.5, 19.5, 19.5, 4)
        if d > 0:
            return TRANSPARENT
        if d > -1:
            return hexc(border[state])
        return hexc(fill[state])
    return draw


def checkbox(state, x, y):
    # 8 states: unchecked normal/hover/pushed/disabled, then checked ones.
    checked, s = state >= 4, state % 4
    border = ["bbbbbb", "2f80ed", "1c6ad4", "dddddd"][s]
    d = round_rect_dist(x, y, 1, 1, 15, 15, 2)
    if d > 0:
        return TRANSPARENT
    if checked:
        fill = ["2f80ed", "4a90f0", "1c6ad4", "9fc3f5"][s]
        # tick
        on1 = abs((y - 8) - (x - 4)) < 1.1 and 4 <= x <= 7
        on2 = abs((y - 11) + (x - 7) * 1.2) < 1.3 and 7 <= x <= 12
        return hexc("ffffff") if (on1 or on2) else hexc(fill)
    return hexc(border) if d > -1 else hexc("ffffff" if s != 3 else "f5f5f5")


def scroll_thumb(state, x, y):
    colours = ["cccccc", "aaaaaa", "888888", "eeeeee"]
    if round_rect_dist(x, y, 1, 1, 7, 19, 3) > 0:
        return TRANSPARENT
    return hexc(colours[state])


# ---- the mirror frame's toolbar: a state background and line icons

def toolbar_button(fills, border):
    # 20 x 20 nine-patch (margin 6): normal, hover, pressed/checked, disabled;
    # None leaves the toolbar's own background.
    def draw(state, x, y):
        d = round_rect_dist(x, y, 2, 1, 18, 19, 5)
        if d > 0 or fills[state] is None:
            return TRANSPARENT
        if state == 2 and d > -1.2:
            return hexc(border)
        return hexc(fills[state])
    return draw


def seg_dist(x, y, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - x0 - t * dx, y - y0 - t * dy)


def on_segments(x, y, segs, w=1.0):
    return any(seg_dist(x, y, *s) <= w for s in segs)


def on_ring(x, y, cx, cy, r, w=1.0):
    return abs(math.hypot(x - cx, y - cy) - r) <= w


def in_polygon(x, y, pts):
    inside = False
    for (x0, y0), (x1, y1) in zip(pts, pts[1:] + pts[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def toolbar_icons(colour):
    return lambda index, x, y: toolbar_icon(index, x, y, colour)


def toolbar_icon(index, x, y, colour):
    """22 x 22 line icons, in toolbar order: end, minimise, top-most, full screen,
    leave full screen, rotate, screenshot, record, board, reverse control, screen off."""
    white = hexc(colour)
    c = 11
    ang = math.degrees(math.atan2(y - c, x - c))
    if index == 0:  # power mark
        hit = (on_ring(x, y, c, 12, 7.5) and not (-125 < ang < -55)) or on_segments(x, y, [(c, 3, c, 11)])
    elif index == 1:
        hit = on_segments(x, y, [(4, 15, 18, 15)])
    elif index == 2:  # bar with an arrow up to it
        hit = on_segments(x, y, [(4, 4, 18, 4), (c, 8, c, 19), (c, 8, 6.5, 12.5), (c, 8, 15.5, 12.5)])
    elif index == 3:  # corners pointing out
        hit = on_segments(x, y, [(3, 3, 8, 3), (3, 3, 3, 8), (19, 3, 14, 3), (19, 3, 19, 8),
                                 (3, 19, 8, 19), (3, 19, 3, 14), (19, 19, 14, 19), (19, 19, 19, 14)])
    elif index == 4:  # corners pointing in
        hit = on_segments(x, y, [(8, 3, 8, 8), (3, 8, 8, 8), (14, 3, 14, 8), (14, 8, 19, 8),
                                 (8, 19, 8, 14), (3, 14, 8, 14), (14, 19, 14, 14), (14, 14, 19, 14)])
    elif index == 5:  # circular arrow
        hit = (on_ring(x, y, c, c, 7.5) and not (-90 < ang < -30)) or on_segments(
            x, y, [(c + 2, 3.5, c - 1, 0.8), (c + 2, 3.5, c - 1, 6.2)])
    elif index == 6:  # camera
        body = round_rect_dist(x, y, 3, 6, 19, 18, 2.5)
        hit = abs(body + 1) <= 1 or on_ring(x, y, c, 12, 3.2) or on_segments(x, y, [(8, 5, 14, 5)])
    elif index == 7:  # record: ring with a red dot
        if math.hypot(x - c, y - c) <= 4:
            return hexc("ff8057")
        hit = on_ring(x, y, c, c, 8)
    elif index == 8:  # pen
        hit = on_segments(x, y, [(5, 17, 16, 6)], 1.6) or on_segments(x, y, [(3.5, 18.5, 5, 17)], 1.0)
    elif index == 9:  # mouse pointer
        hit = in_polygon(x, y, [(6, 3), (6, 18), (9.8, 14.4), (12.4, 20), (14.8, 18.9), (12.2, 13.4), (17, 13.4)])
    elif index == 10:  # phone with a slash
        phone = round_rect_dist(x, y, 6, 2, 16, 20, 2)
        hit = abs(phone + 1) <= 1 or on_segments(x, y, [(3, 19, 19, 3)])
    else:
        hit = False
    return white if hit else TRANSPARENT



# ---- icons the pages, the navigation and the tips show; drawn for 100, 125 and 150 %

def in_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) <= r


def usb_symbol(x, y, colour, k=1.0, ox=0.0, oy=0.0):
    """The USB trident in a 32-unit box (k scales it, ox/oy move it); None where it is not."""
    x, y = (x - ox) / k, (y - oy) / k
    w = 1.0
    if in_polygon(x, y, [(16, 4), (12.5, 9.5), (19.5, 9.5)]):
        return colour
    if on_segments(x, y, [(16, 9, 16, 24)], w):
        return colour
    if on_segments(x, y, [(16, 19.5, 10, 15.5), (10, 15.5, 10, 12.5)], w) or in_circle(x, y, 10, 11.5, 2.1):
        return colour
    if on_segments(x, y, [(16, 21.5, 22, 17.5), (22, 17.5, 22, 14.5)], w) or (20 <= x <= 24 and 11.5 <= y <= 15.5):
        return colour
    if in_circle(x, y, 16, 25, 2.8):
        return colour
    return None


def icon_usb(x, y):
    # The device list's USB row: a blue USB trident on a light blue tile.
    d = round_rect_dist(x, y, 1, 1, 31, 31, 7)
    if d > 0:
        return TRANSPARENT
    return usb_symbol(x, y, hexc("2f80ed")) or hexc("eaf2fd")


def wifi_arcs(x, y, colour, cx, cy, radii, w, dot):
    ang = math.degrees(math.atan2(y - cy, x - cx))
    if in_circle(x, y, cx, cy, dot):
        return colour
    if -135 <= ang <= -45 and any(on_ring(x, y, cx, cy, r, w) for r in radii):
        return colour
    return None


def icon_wifi(x, y):
    # The device list's session row: green Wi-Fi arcs on a light green tile.
    d = round_rect_dist(x, y, 1, 1, 31, 31, 7)
    if d > 0:
        return TRANSPARENT
    return wifi_arcs(x, y, hexc("27ae60"), 16, 24, [7, 12, 17], 1.25, 2.4) or hexc("e8f7ee")


def movetip_arrow(x, y):
    # The move tip's arrow, pointing up and right at the frame's draggable
    # toolbar: a coral arrow with a white rim that reads over any picture.
    head = [(14.5, 1.5), (7, 2.5), (13.5, 9)]
    shaft = [(2.5, 13.5), (11, 5)]
    if in_polygon(x, y, head) or on_segments(x, y, [(*shaft[0], *shaft[1])], 1.3):
        return hexc("ff6a3d")
    edges = list(zip(head, head[1:] + head[:1]))
    if on_segments(x, y, [(a[0], a[1], b[0], b[1]) for a, b in edges], 1.3) or on_segments(x, y, [(*shaft[0], *shaft[1])], 2.5):
        return hexc("ffffff")
    return TRANSPARENT


def warn_mark(state, x, y):
    # The iPhone service's warning on the navigation: a white "!" on an orange disc.
    fill = ["f19229", "f5a64e", "d97e1a", "f19229"][state]
    if not in_circle(x, y, 8, 8, 7.5):
        return TRANSPARENT
    if on_segments(x, y, [(8, 3.8, 8, 9.2)], 0.95) or in_circle(x, y, 8, 11.9, 1.15):
        return hexc("ffffff")
    return hexc(fill)


def help_mark(state, x, y):
    # The settings' help button: a white "?" on a grey disc, blue when pointed at.
    fill = ["cccccc", "2f80ed", "2f80ed", "cccccc"][state]
    if not in_circle(x, y, 8, 8, 7.5):
        return TRANSPARENT
    ang = math.degrees(math.atan2(y - 6.3, x - 8))
    if (on_ring(x, y, 8, 6.3, 2.5, 0.85) and -180 <= ang <= 80) or on_segments(x, y, [(8.45, 8.8, 8, 10.1)], 0.85):
        return hexc("ffffff")
    if in_circle(x, y, 8, 12.3, 1.0):
        return hexc("ffffff")
    return hexc(fill)


def nav_icon(index, x, y):
    """20 x 20 icons of the main window's navigation, in its order: Android,
    iPhone, USB, device list, settings; light on the dark column."""
    colour = hexc("c9d3e6")
    if index == 0:  # the Android robot
        dome = y <= 10.5 and in_circle(x, y, 10, 10.5, 6.2)
        eye = in_circle(x, y, 7.7, 8.2, 0.95) or in_circle(x, y, 12.3, 8.2, 0.95)
        body = round_rect_dist(x, y, 3.8, 11.7, 16.2, 17.8, 1.8) <= 0
        antenna = on_segments(x, y, [(6.2, 3.6, 7.6, 5.6), (13.8, 3.6, 12.4, 5.6)], 0.6)
        hit = (dome and not eye) or body or antenna
    elif index == 1:  # the iPhone
        body = round_rect_dist(x, y, 5, 1.5, 15, 18.5, 2.6)
        hit = abs(body + 0.75) <= 0.75 or on_segments(x, y, [(8.5, 3.9, 11.5, 3.9)], 0.6) or in_circle(x, y, 10, 16, 0.9)
    elif index == 2:  # USB
        return usb_symbol(x, y, colour, 0.62, 0.1, -0.1) or TRANSPARENT
    elif index == 3:  # the device list
        hit = any(in_circle(x, y, 4.2, r, 1.3) or on_segments(x, y, [(7.5, r, 16.8, r)], 0.75) for r in (5, 10, 15))
    elif index == 4:  # settings: a gear
        r = math.hypot(x - 10, y - 10)
        ang = math.atan2(y - 10, x - 10)
        teeth = abs(((ang / (2 * math.pi) * 8) % 1) - 0.5) > 0.22 and r <= 8
        hit = (2.4 <= r <= 6) or (teeth and 5 <= r <= 8.2)
    else:
        hit = False
    return colour if hit else TRANSPARENT

def drop_button(colours):
    # 12 x 12: the board button's palette switch; a small triangle.
    def draw(state, x, y):
        if 4 <= y <= 8.5 and abs(x - 6) <= (8.5 - y) * 0.95:
            return hexc(colours[state])
        return TRANSPARENT
    return draw


def main():
    out = []

    def save(rel, w, h, pixel):
        path = os.path.join(ROOT, rel)
        write_png(path, w, h, pixel)
        out.append(rel)

    def save_scaled(rel, w, h, states, draw):
        """A picture of len(states) states of w x h units side by side, at 100 %
        and drawn again for 125 and 150 % ("name@125.png"), so that no scale
        shows a stretched copy."""
        for scale in (100, 125, 150):
            sw, sh = round(w * scale / 100), round(h * scale / 100)
            kx, ky = sw / w, sh / h
            name = rel if scale == 100 else rel.replace(".png", "@%d.png" % scale)

            def pixel(x, y, sw=sw, kx=kx, ky=ky):
                i = min(int(x // sw), len(states) - 1)
                return draw(states[i], (x - i * sw) / kx, y / ky)
            save(name, sw * len(states), sh, pixel)

    save("logo.png", 64, 64, logo)
    save("global/bg_border_shadow.png", 30, 30, shadow_frame(0.01))
    save("global/bg_round_shadow.png", 30, 30, shadow_frame(6))
    save("global/dlg_btn_close.png", *sprites(16, 16, [0, 1, 2, 3], close_button))
    save("global/btn_normal.png", *sprites(20, 20, [0, 1, 2, 3], push_button(
        ["ffffff", "f5f9ff", "e8f1fd", "f5f5f5"], ["dddddd", "2f80ed", "1c6ad4", "eeeeee"])))
    save("global/btn_strong.png", *sprites(20, 20, [0, 1, 2, 3], push_button(
        ["2f80ed", "4a90f0", "1c6ad4", "9fc3f5"], ["2f80ed", "4a90f0", "1c6ad4", "9fc3f5"])))
    save("global/sb_thumb.png", *sprites(8, 20, [0, 1, 2, 3], scroll_thumb))
    save("system/checkbox.png", *sprites(16, 16, list(range(8)), checkbox))
    save("system/btn_normal.png", *sprites(20, 20, [0, 1, 2, 3], push_button(
        ["f0f0f0", "e5f1fb", "cce4f7", "f5f5f5"], ["adadad", "0078d7", "005499", "cccccc"])))
    save("system/scrollbar.png", *sprites(8, 20, [0, 1, 2, 3], scroll_thumb))
    # The frame's white toolbar and the dark full-screen one.
    save("frame/toolbar_button.png", *sprites(20, 20, [0, 1, 2, 3], toolbar_button(
        [None, "f0f0f0", "e8f1fd", None], "2f80ed")))
    save("frame/toolbar_button_max.png", *sprites(20, 20, [0, 1, 2, 3], toolbar_button(
        [None, "3a3a3a", "1f3b5e", None], "2f80ed")))
    # The record button while recording.
    save("frame/toolbar_recording.png", *sprites(20, 20, [0, 1, 2, 3], toolbar_button(
        ["fdece8", "fbdcd4", "f9cbc0", "fdece8"], "ff8057")))
    save("frame/toolbar_recording_max.png", *sprites(20, 20, [0, 1, 2, 3], toolbar_button(
        ["3a2420", "4a2c26", "5a342c", "3a2420"], "ff8057")))
    save_scaled("frame/toolbar_icons.png", 22, 22, list(range(11)), toolbar_icons("333333"))
    save_scaled("frame/toolbar_icons_max.png", 22, 22, list(range(11)), toolbar_icons("e6e6e6"))
    save_scaled("frame/movetip_arrow.png", 16, 16, [0], lambda s, x, y: movetip_arrow(x, y))
    # The device list's row icons, the navigation and its warning, the settings' help mark.
    save_scaled("page/icon_usb.png", 32, 32, [0], lambda s, x, y: icon_usb(x, y))
    save_scaled("page/icon_wifi.png", 32, 32, [0], lambda s, x, y: icon_wifi(x, y))
    save_scaled("page/nav_icons.png", 20, 20, list(range(5)), nav_icon)
    save_scaled("page/warn_mark.png", 16, 16, [0, 1, 2, 3], warn_mark)
    save_scaled("page/help_mark.png", 16, 16, [0, 1, 2, 3], help_mark)
    save("frame/toolbar_drop.png", *sprites(12, 12, [0, 1, 2, 3], drop_button(
        ["888888", "333333", "2f80ed", "cccccc"])))
    save("frame/toolbar_drop_max.png", *sprites(12, 12, [0, 1, 2, 3], drop_button(
        ["bdbdbd", "ffffff", "2f80ed", "5a5a5a"])))
    print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
