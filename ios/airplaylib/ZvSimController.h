#pragma once
// The test controller of the stand-in AirPlay / USB-capture library. The
// stand-in has the real library's exports and interfaces but speaks no
// AirPlay: simulated iPhones are driven through this controller, which tests
// reach with dlsym("ZvSim_GetController") on the same loaded library. Every
// method may be called from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ios/airplay/IAirPlayServerInterface.h"
#include "ios/airplay/IAirPlayUsbInstance.h"

// What the program did to the receiver objects, in order.
struct ZvSimReceiverLog {
    int creates = 0, destroys = 0, notifies = 0, starts = 0, completeStarts = 0, stops = 0;
    // Arguments of the last StartServer.
    std::vector<uint8_t> deviceId;
    std::string name;
    int width = 0, height = 0;
    int startArgs[4] = {0, 0, 0, 0};
    // Arguments of the last SetMirrorParam.
    int mirrorCalls = 0;
    int mirrorWidth = 0, mirrorHeight = 0;
    int mirrorArgs[2] = {0, 0};
    std::vector<int> closeConnects;
    // "create", "notify", "start", "complete", "stop-begin", "stop-end",
    // "close:<id>", "mirror", "destroy".
    std::vector<std::string> events;
};

enum class ZvSimPhoneState { Unknown, Connecting, Refused, Active, Ended };

class IZvSimController {
public:
    // Forgets the log and restores the default settings; live receivers,
    // phones and captures stay.
    virtual void Reset() = 0;

    // ---- the receiver (the most recently started one that still runs)
    // Result of the next StartServer calls (0 by default).
    virtual void SetStartResult(int result) = 0;
    // StopServer blocks this long before it ends the sessions.
    virtual void SetStopDelayMs(int ms) = 0;
    // false: CloseConnect is logged but never ends the session (a library
    // that does not answer).
    virtual void SetAnswerCloseConnect(bool answer) = 0;
    virtual ZvSimReceiverLog ReceiverLog() = 0;
    // Started (0 returned) and not stopped since.
    virtual bool IsRunning() = 0;

    // ---- AirPlay phones. Each phone has a library thread of its own; what
    // is sent to it is delivered in order on that thread. Media for an id
    // that is not in an active session is refused (false).
    // Connects a phone: OnConnectQuery, then OnSessionStart. The session id
    // (> 0) once OnSessionStart has returned; 0 when the query refused the
    // phone; -1 when no receiver runs or nothing answered in time.
    virtual int Connect(const std::string& key, const std::string& name, int timeoutMs) = 0;
    virtual bool VideoSize(int id, float width, float height) = 0;
    virtual bool VideoData(int id, std::vector<uint8_t> bytes, int64_t pts) = 0;
    virtual bool AudioFormat(int id, int channels, int sampleRate, int type) = 0;
    virtual bool AudioData(int id, std::vector<uint8_t> bytes, int64_t pts) = 0;
    virtual bool Volume(int id, int percent) = 0;
    virtual bool Photo(int id, std::vector<uint8_t> bytes) = 0;
    virtual bool AudioEnd(int id) = 0;
    // Any call on the program's interface, made on the phone's thread.
    virtual bool Invoke(int id, std::function<void(IAirPlayServerInterface*, int id)> call) = 0;
    // The phone ends mirroring once what is queued before has been delivered.
    virtual bool PhoneStop(int id) = 0;
    // Everything sent so far has been delivered (or the session ended).
    virtual bool Flush(int id, int timeoutMs) = 0;
    // OnSessionEnd(id) has returned.
    virtual bool WaitEnded(int id, int timeoutMs) = 0;
    virtual ZvSimPhoneState PhoneState(int id) = 0;

    // ---- USB captures, by UDID. What is sent is delivered in order on the
    // thread inside the capture call; it may be sent before the call starts.
    virtual bool UsbWaitStarted(const std::string& udid, int timeoutMs) = 0;
    virtual bool UsbInvoke(const std::string& udid, std::function<void(IAirPlayUsbInstance*)> call) = 0;
    virtual bool UsbVideoSize(const std::string& udid, int width, int height) = 0;
    virtual bool UsbVideoData(const std::string& udid, std::vector<uint8_t> bytes) = 0;
    virtual bool UsbAudioFormat(const std::string& udid, int channels, int sampleRate) = 0;
    virtual bool UsbAudioData(const std::string& udid, std::vector<uint8_t> bytes) = 0;
    virtual bool UsbProgress(const std::string& udid, int percent) = 0;
    virtual bool UsbMuxd(const std::string& udid, bool start) = 0;
    // The capture call returns result after what is queued before.
    virtual bool UsbFinish(const std::string& udid, int result) = 0;
    // The capture call throws after what is queued before.
    virtual bool UsbThrow(const std::string& udid) = 0;
    virtual bool UsbFlush(const std::string& udid, int timeoutMs) = 0;
    // The capture call has returned or thrown.
    virtual bool UsbWaitReturned(const std::string& udid, int timeoutMs) = 0;
    // Number of capture calls made so far.
    virtual int UsbCaptureCount() = 0;

protected:
    ~IZvSimController() = default;
};

extern "C" {
using ZvSimGetControllerFn = IZvSimController* (*)();
}
