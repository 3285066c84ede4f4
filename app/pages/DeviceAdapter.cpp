/*
 * Keeps the list's rows and draws them by position, USB rows first and session rows after them.
 * Update rebuilds the USB section from a scan and carries over the state and frame of rows whose
 * serial is still found. A button click travels as a posted ticket: OnButtonClick stores a RowKey,
 * TakeClick hands it back once, and FindRow turns it into the row's present position. Positions
 * and row pointers hold only until a section changes, so look them up again after Update or
 * ForgetFrame.
 */
#include "app/pages/DeviceAdapter.h"

#include <algorithm>

#include "foundation/ui/UserMessages.h"
#include "platform/WinMessage.h"
#include "uikit/soui/SApplication.h"
#include "uikit/soui/SEvents.h"
#include "uikit/soui/SListView.h"

using namespace SOUI;

namespace {

struct ButtonLook {
    const wchar_t* skin;
    bool enabled;
    const wchar_t* cls;   // null: unchanged
    const wchar_t* text;
};

// Only running rows and those on the default branch get an enabled button. An idle row takes the
// default, as would any value without a case of its own.
ButtonLook LookOf(int state) {
    switch (state) {
        case DeviceListItem::kRunning: return {L"btn_lv_disconnect", true, L"style_btn_disconnect", L"断开"};
        case DeviceListItem::kConnecting: return {L"btn_lv_connecting", false, nullptr, L""};
        case DeviceListItem::kFailed: return {L"btn_lv_error", false, nullptr, L""};
        default: return {L"btn_lv_connect", true, L"style_btn_connect", L"连接"};
    }
}

}  // namespace

DeviceAdapter::DeviceAdapter(SListView* listView) : m_listView(listView) {}

// The pointer goes into a vector, so adding or erasing rows can invalidate it.
DeviceListItem* DeviceAdapter::ItemAt(int position) {
    if (position < 0) return nullptr;
    const size_t p = static_cast<size_t>(position);
    if (p < m_usb.size()) return &m_usb[p];
    // p is at least m_usb.size() here, so the unsigned subtraction cannot wrap: with 2 USB rows,
    // position 3 gives session index 1.
    if (p - m_usb.size() < m_sessions.size()) return &m_sessions[p - m_usb.size()];
    return nullptr;
}

void DeviceAdapter::GetView(int position, SWindow* item, pugi::xml_node xmlTemplate) {
    // Only an empty panel is built and subscribed. A reused one already has its handlers, and
    // subscribing again would add a second set.
    if (item->GetChildrenCount() == 0) {
        item->InitFromXml(xmlTemplate);
        // Panels are reused for other rows: the handlers read the row from the
        // window's user data when the click comes.
        if (SWindow* name = item->FindChildByName(L"txt_devicename"))
            name->subscribeEvent(EVT_LBUTTONDOWN, [this, name](EventArgs*) {
                OnNameClick(static_cast<int>(name->GetUserData()));
                return true;
            });
        if (SWindow* button = item->FindChildByName(L"btn_connect"))
            button->subscribeEvent(EVT_LBUTTONDOWN, [this, button](EventArgs*) {
                // Swallows the click on a disabled button, as connecting and failed rows have, so
                // that no ticket is made for it.
                if (button->IsDisabled(TRUE)) return true;
                OnButtonClick(static_cast<int>(button->GetUserData()));
                return true;
            });
    }
    const DeviceListItem* row = ItemAt(position);
    if (!row) return;
    const bool usbRow = static_cast<size_t>(position) < m_usb.size();
    if (SWindow* icon = item->FindChildByName(L"img_type"))
        icon->SetAttribute(L"skin", usbRow ? L"icon_usb" : L"icon_wifi");
    if (SWindow* name = item->FindChildByName(L"txt_devicename")) {
        name->SetWindowText(row->name);
        name->SetUserData(static_cast<ULONG_PTR>(position));
    }
    if (SWindow* button = item->FindChildByName(L"btn_connect")) {
        const ButtonLook look = LookOf(row->state);
        button->SetAttribute(L"skin", look.skin);
        // With a null class, a reused panel keeps the class its previous row gave it.
        if (look.cls) button->SetAttribute(L"class", look.cls);
        button->SetWindowText(TR(look.text, L"text"));
        button->EnableWindow(look.enabled ? TRUE : FALSE, TRUE);
        button->SetUserData(static_cast<ULONG_PTR>(position));
    }
}

// Rows are matched by serial and each match is erased from its scan list, so what remains there is
// new. The resulting order is surviving rows, new Android phones, new iPhones, then failed rows
// whose phone is gone.
void DeviceAdapter::Update(std::vector<Android::AdbDevice> adb, std::vector<IOS::UsbIPhoneInfo> iPhones, bool force) {
    std::vector<DeviceListItem> old;
    old.swap(m_usb);
    // The reset must come before the merge: once idle, a row whose phone is gone is not collected
    // in failedGone and drops out, while one still listed can be connected again.
    if (force) {
        for (DeviceListItem& row : old) {
            if (row.state != DeviceListItem::kFailed) continue;
            if (row.frame) ::PostMessageW(HostHwnd(), UM_SHOW_FRAME, reinterpret_cast<WPARAM>(row.frame), 0);
            row.state = DeviceListItem::kIdle;
            row.frame = nullptr;
        }
    }
    std::vector<DeviceListItem> failedGone;
    for (DeviceListItem& row : old) {
        auto a = std::find_if(adb.begin(), adb.end(), [&](const Android::AdbDevice& d) { return d.serial == row.serial; });
        if (a != adb.end()) {
            adb.erase(a);
            // An Android row is carried over whole, so a name that changed in the scan does not
            // reach it.
            m_usb.push_back(row);
            continue;
        }
        auto i = std::find_if(iPhones.begin(), iPhones.end(),
                              [&](const IOS::UsbIPhoneInfo& p) { return p.Udid == row.serial; });
        if (i != iPhones.end()) {
            // Once paired and with its driver, the row keeps its name: the
            // list may fail to read the name on a later scan.
            if ((i->Name != row.name && !row.paired) || row.driverMissing) {
                // An unpaired row "A" now read as "B" takes the new name and flags; a paired row
                // with its driver stays "A".
                row.name = i->Name;
                row.paired = i->Paired;
                row.driverMissing = !i->HasDriver;
            }
            iPhones.erase(i);
            m_usb.push_back(row);
            continue;
        }
        if (row.state == DeviceListItem::kFailed) failedGone.push_back(row);
    }
    for (const Android::AdbDevice& d : adb) {
        DeviceListItem row;
        row.name = d.name;
        row.serial = d.serial;
        row.usb = true;
        m_usb.push_back(std::move(row));
    }
    for (const IOS::UsbIPhoneInfo& p : iPhones) {
        DeviceListItem row;
        row.name = p.Name;
        row.serial = p.Udid;
        row.usb = true;
        row.paired = p.Paired;
        row.driverMissing = !p.HasDriver;
        row.iPhone = true;
        m_usb.push_back(std::move(row));
    }
    if (force) {
        m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                        [](const DeviceListItem& r) { return r.state == DeviceListItem::kFailed; }),
                         m_sessions.end());
    } else {
        // A failed row stays visible (with its error frame) until a forced refresh.
        for (DeviceListItem& row : failedGone) {
            // FindRow answers with the first row of a serial, so a second row with the same serial
            // could not be reached.
            const bool listed = std::any_of(m_usb.begin(), m_usb.end(),
                                            [&](const DeviceListItem& r) { return r.serial == row.serial; });
            if (!listed) m_usb.push_back(std::move(row));
        }
    }
    RedrawAll();
}

void DeviceAdapter::ForgetFrame(SDlgFrame* frame) {
    if (!frame) return;
    bool changed = false;
    for (DeviceListItem& row : m_usb) {
        if (row.frame != frame) continue;
        row.frame = nullptr;
        if (row.state == DeviceListItem::kFailed) row.state = DeviceListItem::kIdle;
        changed = true;
    }
    const auto failedSession = [&](const DeviceListItem& r) {
        return r.frame == frame && r.state == DeviceListItem::kFailed;
    };
    const auto gone = std::remove_if(m_sessions.begin(), m_sessions.end(), failedSession);
    // remove_if only moves the kept rows forward, so whether something went must be read from gone
    // before the erase invalidates it.
    changed = changed || gone != m_sessions.end();
    m_sessions.erase(gone, m_sessions.end());
    if (changed) RedrawAll();
}

HWND DeviceAdapter::HostHwnd() const { return m_listView ? m_listView->GetHostHwnd() : nullptr; }

void DeviceAdapter::OnNameClick(int position) {
    const DeviceListItem* row = ItemAt(position);
    if (row && row->frame) ::PostMessageW(HostHwnd(), UM_SHOW_FRAME, reinterpret_cast<WPARAM>(row->frame), 1);
}

void DeviceAdapter::OnButtonClick(int position) {
    const DeviceListItem* row = ItemAt(position);
    if (!row) return;
    RowKey key;
    key.usb = static_cast<size_t>(position) < m_usb.size();
    key.serial = row->serial;
    key.frame = row->frame;
    key.name = row->name;
    const WPARAM ticket = m_nextTicket++;
    // Ticket 0 is skipped when the counter wraps.
    if (m_nextTicket == 0) m_nextTicket = 1;
    m_clicks[ticket] = std::move(key);
    // A click whose message never arrives must not pile up.
    while (m_clicks.size() > 64) m_clicks.erase(m_clicks.begin());
    // When the post fails, no handler will ask for this ticket, so its key is dropped at once.
    if (!::PostMessageW(HostHwnd(), UM_CONNECT_USB_DEVICE, ticket, 0)) m_clicks.erase(ticket);
}

// Erases the entry as it answers, so a second call gives nullopt, as does a ticket that was pushed
// out by newer clicks.
std::optional<DeviceAdapter::RowKey> DeviceAdapter::TakeClick(WPARAM ticket) {
    auto it = m_clicks.find(ticket);
    if (it == m_clicks.end()) return std::nullopt;
    RowKey key = std::move(it->second);
    m_clicks.erase(it);
    return key;
}

int DeviceAdapter::FindRow(const RowKey& key) const {
    if (key.usb) {
        for (size_t i = 0; i < m_usb.size(); ++i)
            if (m_usb[i].serial == key.serial) return static_cast<int>(i);
        return -1;
    }
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        const DeviceListItem& r = m_sessions[i];
        // The name decides only when the clicked row had no frame. The USB count turns the index
        // into a list position: session index 1 behind 2 USB rows is position 3.
        if (key.frame ? r.frame == key.frame : r.name == key.name) return static_cast<int>(m_usb.size() + i);
    }
    return -1;
}
