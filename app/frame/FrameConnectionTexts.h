#pragma once
// The texts the mirror frame shows while a phone connects, and its reaction
// to a session error, as functions of their inputs. UI thread (the texts use
// the toolkit's translation).
#include <string>

namespace FrameConnection {

// Phone names come from the phone, the companion app or the AirPlay library:
// they are cut to this many characters and only ever filled into a text, never
// used as a format.
constexpr size_t kMaxDeviceNameLength = 64;
std::wstring CapDeviceName(const std::wstring& name);

// Fills the first "%s" or "%d" of a (translated) text with value and turns
// "%%" into "%"; any other "%" stays as it is. A translation can thus never
// make the value be read as a format.
std::wstring FillPlaceholder(const std::wstring& text, const std::wstring& value);

// "[设备：%s]  请求" for the request page (a no-break space and a space before 请求).
std::wstring RequestText(const std::wstring& deviceName);
// "设备连接中...(%d%%)" for the progress page.
std::wstring ProgressText(int percent);
// "取消(%ds)" under the request's cancel button.
std::wstring CountdownText(int seconds);

// The request page's countdown: ten one-second ticks, then the frame closes
// itself unless the user accepts first. Set once, when the frame is made:
// showing the request page again goes on from where it stood.
class RequestCountdown {
public:
    static constexpr int kStart = 10;
    // One tick: counts down; true when the frame must now close.
    bool Tick() { return --m_left < 1; }
    int Left() const { return m_left; }

private:
    int m_left = kStart;
};

// What the frame does with a session's error text.
struct ErrorReaction {
    bool tellMainWindow = false;   // the disconnect text to the main window
    bool showFailurePage = false;  // page 3 of the connection tabs
};
// closing is true only while the frame is really going away: a close the user
// cancelled clears it, so later errors are reported again.
ErrorReaction ReactToError(const std::wstring& text, bool closing, bool hasUsbServer, bool hasQuickTime);

}  // namespace FrameConnection
