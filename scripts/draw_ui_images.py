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


def main():
    out = []

    def save(rel, w, h, pixel):
        path = os.path.join(ROOT, rel)
        write_png(path, w, h, pixel)
        out.append(rel)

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
    print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
