#pragma once
// The main window's Android page ("page_android"): the Wi-Fi road for phones
// that run the companion app. It runs the Wi-Fi link (a listener announced by
// multicast DNS), shows the eight-digit connection code and the QR code that
// lead the app to it, and, as the link's listener, has the main window make a
// mirror frame for each phone that connects. It tracks those frames until
// they are destroyed and reports them to the device list.
//
// Threads: the UI thread for Init, Start, ApplySettings and the window
// messages; the link's loop task for OnConnect and OnDisconnect; the main
// window's closing thread for Stop and IsStopped. The frame table (PageFrames)
// is shared by all of them under its mutex.
//
// UM_DISCONNECT_TEXT carries the reason as a const std::wstring* in wParam
// (valid while the message is sent) and the frame or 0 in lParam.
#include <cstdint>
#include <string>
#include <vector>

#include "android/wifi/WifiServerManager.h"
#include "app/pages/CPageHandlerBase.h"
#include "app/pages/PageFrames.h"

class IPageMainWindow;
class SDlgFrame;
class SDlgPlayWnd;
struct NetAdapterInfo;

class SPageAndroid : public CPageHandlerBase, public Android::IConnectNotify {
public:
    SPageAndroid();
    // The frame table, then the link (which waits for its loop).
    ~SPageAndroid() override;
    SPageAndroid(const SPageAndroid&) = delete;
    SPageAndroid& operator=(const SPageAndroid&) = delete;

    // UI thread. Finds the main window as the container of root.
    // The main window the page reports to; when none is set before Init,
    // Init looks for it as the container of the page's root.
    void SetMainWindow(IPageMainWindow* main) { m_main = main; }
    void Init(SOUI::SWindow* root) override;
    // UI thread, once: 0 when the listener runs, -22 when it could not be opened.
    int Start();
    // UI thread: re-reads the resolution and frame rate of the settings.
    void ApplySettings();

    void Stop() override;
    bool IsStopped() override;
    int OnEvent(SOUI::EventArgs* evt) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    // The link's loop task.
    Android::AndroidPlayManager* OnConnect(std::wstring deviceName) override;
    void OnDisconnect(Android::AndroidPlayManager* session, std::wstring* reason, std::wstring deviceName) override;

    // The best adapter's first IPv4 address (host byte order); 0 when there
    // is no adapter, or it is neither Wi-Fi nor Ethernet, or it has no IPv4.
    static uint32_t GetLocalIPv4();
    static uint32_t LocalIPv4Of(const NetAdapterInfo* best);
    // The text "imgcore_qrcode" gets for these addresses; empty when there is
    // none (the QR code then keeps what it shows).
    static std::wstring QrCodeText(const std::vector<NetAdapterInfo>& adapters, uint16_t port);

    void UpdateQrCode();
    void UpdateConnectCode(uint32_t ip, uint16_t port);
    void OnNetworkChanged();

    // Tests and the main window.
    Android::WifiServerManager& Link() { return m_link; }
    uint16_t GetListenPort() const { return m_listenPort; }
    uint32_t GetCurrentIPv4() const { return m_currentIPv4; }
    size_t FrameCount() { return m_frames.Count(); }

private:
    bool OnSessionStarted(SDlgFrame* frame);
    void OnDeviceChange(WPARAM wParam, LPARAM lParam);
    HWND MainHwnd() const;

    Android::WifiServerManager m_link;
    IPageMainWindow* m_main = nullptr;
    uint16_t m_listenPort = 0;
    int m_resolutionIndex = 0;
    int m_frameRateIndex = 0;
    uint32_t m_currentIPv4 = 0;
    PageFrames m_frames{false};
};
