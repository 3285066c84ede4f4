#pragma once
// The record that names the iPhone of one USB capture: its UDID as
// NUL-terminated text in a fixed 256-byte field (the capture library's layout).
struct UsbIPhoneBase {
    char Udid[256];
};
static_assert(sizeof(UsbIPhoneBase) == 256, "the capture library reads exactly 256 bytes");
