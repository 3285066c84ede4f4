/*
 * Defines key codes, mouse flags and the wheel step as compile-time constants, with no code to
 * run. Key codes are plain numbers to compare for equality, while the MK_ values are single bits
 * meant to be combined. The two sets overlap in value, so they can't be swapped: 0x0004 is
 * VK_MBUTTON as a key but MK_SHIFT as a flag. The keypad digits and the function keys are given by
 * the ends of their ranges.
 */
#pragma once
// Windows virtual-key codes: the key numbers the input translator, the virtual
// HID keyboard and the key-state port work with. The values are the Windows
// ones; the Qt input surface translates Qt keys into them (platform/qt/QtKeyMap.h).
#include "platform/WinTypes.h"

inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_CANCEL = 0x03;
inline constexpr UINT VK_MBUTTON = 0x04;
// Backspace; the browser's Back key is VK_BROWSER_BACK.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_CLEAR = 0x0C;
// The keypad's Enter key has this same code.
inline constexpr UINT VK_RETURN = 0x0D;
// Shift, Control and Alt without a side; VK_LSHIFT to VK_RMENU tell left from right.
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;  // Alt
inline constexpr UINT VK_PAUSE = 0x13;
inline constexpr UINT VK_CAPITAL = 0x14;  // Caps Lock
// Kana and Hangul share 0x15, as Hanja and Kanji share 0x19, so a switch can't have a case for
// both names of a pair.
inline constexpr UINT VK_KANA = 0x15;
inline constexpr UINT VK_HANGUL = 0x15;
inline constexpr UINT VK_JUNJA = 0x17;
inline constexpr UINT VK_FINAL = 0x18;
inline constexpr UINT VK_HANJA = 0x19;
inline constexpr UINT VK_KANJI = 0x19;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_CONVERT = 0x1C;
inline constexpr UINT VK_NONCONVERT = 0x1D;
inline constexpr UINT VK_MODECHANGE = 0x1F;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;  // Page Up
inline constexpr UINT VK_NEXT = 0x22;   // Page Down
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_SELECT = 0x29;
inline constexpr UINT VK_PRINT = 0x2A;
inline constexpr UINT VK_EXECUTE = 0x2B;
inline constexpr UINT VK_SNAPSHOT = 0x2C;  // Print Screen
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_HELP = 0x2F;
// '0' to '9' are 0x30 to 0x39 and 'A' to 'Z' are 0x41 to 0x5A, as in ASCII.
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_RWIN = 0x5C;
// The context menu key; VK_MENU is Alt.
inline constexpr UINT VK_APPS = 0x5D;
inline constexpr UINT VK_SLEEP = 0x5F;
// The digits between follow in order: keypad 5 is 0x60 + 5 = 0x65.
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_NUMPAD9 = 0x69;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SEPARATOR = 0x6C;
inline constexpr UINT VK_SUBTRACT = 0x6D;
// The keypad's own point and slash; the main keyboard's are VK_OEM_PERIOD and VK_OEM_2.
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
// Function key n is VK_F1 + n - 1 up to F24: F5 is 0x74, and F13 follows F12 at 0x7C without a
// gap.
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F12 = 0x7B;
inline constexpr UINT VK_F13 = 0x7C;
inline constexpr UINT VK_F24 = 0x87;
inline constexpr UINT VK_NUMLOCK = 0x90;
inline constexpr UINT VK_SCROLL = 0x91;
inline constexpr UINT VK_LSHIFT = 0xA0;
inline constexpr UINT VK_RSHIFT = 0xA1;
inline constexpr UINT VK_LCONTROL = 0xA2;
inline constexpr UINT VK_RCONTROL = 0xA3;
inline constexpr UINT VK_LMENU = 0xA4;
inline constexpr UINT VK_RMENU = 0xA5;
inline constexpr UINT VK_BROWSER_BACK = 0xA6;
inline constexpr UINT VK_BROWSER_FORWARD = 0xA7;
inline constexpr UINT VK_BROWSER_REFRESH = 0xA8;
inline constexpr UINT VK_BROWSER_STOP = 0xA9;
inline constexpr UINT VK_BROWSER_SEARCH = 0xAA;
inline constexpr UINT VK_BROWSER_FAVORITES = 0xAB;
inline constexpr UINT VK_BROWSER_HOME = 0xAC;
inline constexpr UINT VK_VOLUME_MUTE = 0xAD;
inline constexpr UINT VK_VOLUME_DOWN = 0xAE;
inline constexpr UINT VK_VOLUME_UP = 0xAF;
inline constexpr UINT VK_MEDIA_NEXT_TRACK = 0xB0;
inline constexpr UINT VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr UINT VK_MEDIA_STOP = 0xB2;
inline constexpr UINT VK_MEDIA_PLAY_PAUSE = 0xB3;
inline constexpr UINT VK_LAUNCH_MAIL = 0xB4;
// The characters noted here are those of a US layout; other layouts put different ones on several
// of these keys.
inline constexpr UINT VK_OEM_1 = 0xBA;       // ;:
inline constexpr UINT VK_OEM_PLUS = 0xBB;    // =+
inline constexpr UINT VK_OEM_COMMA = 0xBC;   // ,<
inline constexpr UINT VK_OEM_MINUS = 0xBD;   // -_
inline constexpr UINT VK_OEM_PERIOD = 0xBE;  // .>
inline constexpr UINT VK_OEM_2 = 0xBF;       // /?
inline constexpr UINT VK_OEM_3 = 0xC0;       // `~
inline constexpr UINT VK_OEM_4 = 0xDB;       // [{
inline constexpr UINT VK_OEM_5 = 0xDC;       // \|
inline constexpr UINT VK_OEM_6 = 0xDD;       // ]}
inline constexpr UINT VK_OEM_7 = 0xDE;       // '"
inline constexpr UINT VK_OEM_102 = 0xE2;     // the extra key left of Z on ISO keyboards

// Mouse key flags of mouse messages (wParam).
inline constexpr UINT MK_LBUTTON = 0x0001;
// The left button held with Control gives 0x0001 | 0x0008 = 0x0009, so test a flag with &, not ==.
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
inline constexpr UINT MK_MBUTTON = 0x0010;

// One wheel notch.
inline constexpr int WHEEL_DELTA = 120;
