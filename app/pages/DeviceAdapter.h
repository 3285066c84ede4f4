#pragma once
// DeviceAdapter: the rows of the device page's list, in two sections shown one
// after the other: the phones found on USB by the page's scans, then the
// Wi-Fi and AirPlay sessions the other pages announce. A row shows an icon,
// the name and one button that follows the row's state; the button asks the
// page to connect or disconnect, the name brings the row's frame forward.
//
// Clicks are posted to the list's host window (the main window). The
// connect click carries a ticket, not a row position: a scan may merge rows
// between the click and its handling, so the page resolves the ticket to the
// row it was made for (TakeClick) and finds that row again by its serial or
// frame.
//
// UI thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "android/adb/AdbDevice.h"
#include "app/pages/DeviceListItem.h"
#include "ios/usb/UsbIPhoneList.h"
#include "uikit/soui/SAdapterBase.h"

namespace SOUI {
class SListView;
}

class DeviceAdapter : public SOUI::SAdapterBase {
public:
    // What a connect click was made on.
    struct RowKey {
        bool usb = true;             // USB section (found by serial) or session section (by frame, else name)
        std::wstring serial;
        SDlgFrame* frame = nullptr;
        std::wstring name;
    };

    explicit DeviceAdapter(SOUI::SListView* listView);

    int getCount() override { return GetCount(); }
    void getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) override {
        GetView(position, item, xmlTemplate);
    }
    int GetCount() const { return static_cast<int>(m_usb.size() + m_sessions.size()); }
    void GetView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate);

    // Merges a scan result into the USB section. With force, failed rows are
    // reset (their frames closed) and failed session rows removed; without
    // it a failed row whose phone is gone stays listed.
    void Update(std::vector<Android::AdbDevice> adb, std::vector<IOS::UsbIPhoneInfo> iPhones, bool force);
    // UI thread: the frame is gone. Rows that still name it forget it: a
    // failed USB row becomes idle again (connectable; dropped at the next
    // scan when its phone is no longer listed) and a failed session row goes.
    void ForgetFrame(SDlgFrame* frame);

    // The sections, read and changed by the device page; it redraws through
    // RedrawItem / RedrawAll after a change.
    std::vector<DeviceListItem>& UsbItems() { return m_usb; }
    std::vector<DeviceListItem>& SessionItems() { return m_sessions; }
    // The row at a list position (USB rows first), null outside.
    DeviceListItem* ItemAt(int position);
    void RedrawItem(int position) { notifyItemDataChanged(position); }
    void RedrawAll() { notifyDataSetChanged(); }

    // The connect click of a row: posts UM_CONNECT_USB_DEVICE (ticket, 0) to
    // the host window. Also what the row's button does.
    void OnButtonClick(int position);
    // The name click: UM_SHOW_FRAME (frame, 1) when the row has a frame.
    void OnNameClick(int position);
    // The row a ticket was made for; each ticket answers once.
    std::optional<RowKey> TakeClick(WPARAM ticket);
    // The position of the row a key names, -1 when it is gone.
    int FindRow(const RowKey& key) const;

private:
    HWND HostHwnd() const;

    SOUI::SListView* m_listView;
    std::vector<DeviceListItem> m_usb;
    std::vector<DeviceListItem> m_sessions;
    std::map<WPARAM, RowKey> m_clicks;
    WPARAM m_nextTicket = 1;
};
