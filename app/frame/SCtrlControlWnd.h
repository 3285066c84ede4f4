#pragma once
// The input surface ("ctrlcontrol"): a transparent control the mirror frame
// lays exactly over the picture of an Android phone. While reverse control is
// on it is visible and turns the mouse, wheel and key messages it receives
// into calls of the phone's IControlMsg, with points converted from control
// pixels to the phone's own pixels under the user's rotation of the picture.
// The video window's native surface covers it on screen, so the video window
// hands it the events that land on the picture (SDlgPlayWnd::SetInputSurface).
// UI thread only.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "android/input/IControlMsg.h"
#include "uikit/soui/SWindow.h"

// The control's key-down event, in its event set.
inline constexpr int EVT_CTRLCONTROL_KEYDOWN = 8200;

class SCtrlControlWnd : public SOUI::SWindow {
    SOUI_CLASS_NAME(SOUI::SWindow, L"ctrlcontrol")
public:
    SCtrlControlWnd();
    ~SCtrlControlWnd() override;

    void SetControlMsg(IControlMsg* target) { m_target = target; }
    // Quarter turns clockwise with which the picture is shown; any integer,
    // negative ones included, is brought to 0..3.
    void SetRotation(int rotation);
    int GetRotation() const { return m_rotation; }
    // The phone's picture size in its own unrotated pixels; the rectangle is not used.
    void SetDeviceSize(int left, int top, int right, int bottom, int width, int height);
    int GetDeviceWidth() const { return m_deviceWidth; }
    int GetDeviceHeight() const { return m_deviceHeight; }
    // The control wants every key, Tab, Enter and the arrows included.
    UINT OnGetDlgCode() const override { return 0xFFFF; }

    // The phone pixel under (x, y), a point relative to the control's top-left
    // corner of a control wc x hc showing a device wd x hd at a rotation.
    // False (no point) for a control or device with a side of 0.
    static bool MapPoint(int x, int y, int wc, int hc, int wd, int hd, int rotation, int* outX, int* outY);
    // The same for a point in host client coordinates, over this control.
    bool MapToDevice(int x, int y, int* outX, int* outY) const;

    // The link the video window keeps: it reads null once the control is gone.
    std::shared_ptr<SCtrlControlWnd*> GetInputLink() const { return m_link; }
    // The on-screen widget that holds the keyboard while this control has the
    // focus: the picture's native window, which takes the clicks for it (null:
    // the control's own widget).
    void SetKeyboardWidget(QWidget* widget) { m_keyboardWidget = widget; }
    QWidget* GetFocusWidget() const override;

    HRESULT SetAttribute(const SOUI::SStringW& name, const SOUI::SStringW& value, BOOL bLoading = FALSE) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

protected:
    // The control is never put on screen: over the picture it would be a
    // window of its own (a native sibling of the video window) hiding it, and
    // it paints nothing anyway. Its events come through the video window.
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    // The left-button release when the mouse leaves with the button held.
    void ReleaseHeld();
    using MouseCall = void (IControlMsg::*)(uint32_t, int32_t, int32_t, int32_t, int32_t);
    void CallMouse(MouseCall call, WPARAM flags, LPARAM lp);

    IControlMsg* m_target = nullptr;
    int m_deviceWidth = 0;
    int m_deviceHeight = 0;
    int m_rotation = 0;
    bool m_held = false;
    std::shared_ptr<SCtrlControlWnd*> m_link;
    QPointer<QWidget> m_keyboardWidget;
};
