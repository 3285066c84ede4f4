#pragma once
// What a USB capture tells its mirror frame beyond the session events. Called
// on the capture thread or on the library's threads.
#include <string>

namespace IOS {

class IQuickTimeUsb {
public:
    // Connection progress in percent.
    virtual void OnProgress(int percent) = 0;
    // "msg:usb" after a failed capture, "msg:recv" when the library threw,
    // the empty text after a normal end.
    virtual void OnError(std::wstring text) = 0;
    // Start (true) or stop the program's usbmuxd.
    virtual void OnUsbMuxd(bool start) = 0;

protected:
    ~IQuickTimeUsb() = default;
};

}  // namespace IOS
