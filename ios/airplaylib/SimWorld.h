#pragma once
// The stand-in library's whole state: receiver objects, simulated iPhones
// over AirPlay and USB captures, and the test controller that drives them.
// One per process, never destroyed (library threads may run until exit).
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimCommandQueue.h"
#include "ios/airplay/IMutilPlay.h"
#include "ios/airplay/UsbIPhoneBase.h"
#include "ios/airplaylib/ZvSimController.h"

namespace zvsim {

class SimWorld;

// The receiver object handed to the program.
class SimReceiver : public IMutilPlay {
public:
    explicit SimReceiver(SimWorld& world) : m_world(world) {}
    virtual ~SimReceiver() = default;

    void Reserved() override {}
    int StartServer(const uint8_t* deviceId, const char* nameUtf8, int width, int height, int a, int b, int c,
                    int d) override;
    void SetNotify(IAirPlayServerInterface* notify) override;
    void CompleteStart() override;
    void StopServer() override;
    void CloseConnect(int id) override;
    void SetMirrorParam(int width, int height, int a, int b) override;

    IAirPlayServerInterface* Notify() const { return m_notify; }

private:
    SimWorld& m_world;
    std::atomic<IAirPlayServerInterface*> m_notify{nullptr};
};

struct SimPhone {
    SimReceiver* receiver = nullptr;
    int connId = 0;
    int id = 0;  // given when the query accepts the phone
    std::string key, name;
    ZvSimPhoneState state = ZvSimPhoneState::Connecting;  // under the world's mutex
    SimCommandQueue queue;
    std::atomic<bool> closeRequested{false};
    std::atomic<bool> silent{false};  // end without telling the program
    std::thread thread;
};

struct SimCapture {
    enum class State { Pending, Running, Returned };
    std::string udid;
    State state = State::Pending;  // under the world's mutex
    IAirPlayUsbInstance* instance = nullptr;  // set when the capture call starts
    SimCommandQueue queue;
};

class SimWorld : public IZvSimController {
public:
    static SimWorld& Get();

    // The exports.
    IMutilPlay* CreateReceiver();
    void DestroyReceiver(IMutilPlay* player);
    int RunCapture(UsbIPhoneBase* phone, IAirPlayUsbInstance* instance);

    // Receiver side (SimReceiver).
    int OnStart(SimReceiver* r, const uint8_t* deviceId, const char* name, int width, int height, const int args[4]);
    void OnNotify();
    void OnCompleteStart();
    void OnStop(SimReceiver* r);
    void OnCloseConnect(int id);
    void OnMirrorParam(int width, int height, int a, int b);

    // IZvSimController
    void Reset() override;
    void SetStartResult(int result) override;
    void SetStopDelayMs(int ms) override;
    void SetAnswerCloseConnect(bool answer) override;
    ZvSimReceiverLog ReceiverLog() override;
    bool IsRunning() override;
    int Connect(const std::string& key, const std::string& name, int timeoutMs) override;
    bool VideoSize(int id, float width, float height) override;
    bool VideoData(int id, std::vector<uint8_t> bytes, int64_t pts) override;
    bool AudioFormat(int id, int channels, int sampleRate, int type) override;
    bool AudioData(int id, std::vector<uint8_t> bytes, int64_t pts) override;
    bool Volume(int id, int percent) override;
    bool Photo(int id, std::vector<uint8_t> bytes) override;
    bool AudioEnd(int id) override;
    bool Invoke(int id, std::function<void(IAirPlayServerInterface*, int id)> call) override;
    bool PhoneStop(int id) override;
    bool Flush(int id, int timeoutMs) override;
    bool WaitEnded(int id, int timeoutMs) override;
    ZvSimPhoneState PhoneState(int id) override;
    bool UsbWaitStarted(const std::string& udid, int timeoutMs) override;
    bool UsbInvoke(const std::string& udid, std::function<void(IAirPlayUsbInstance*)> call) override;
    bool UsbVideoSize(const std::string& udid, int width, int height) override;
    bool UsbVideoData(const std::string& udid, std::vector<uint8_t> bytes) override;
    bool UsbAudioFormat(const std::string& udid, int channels, int sampleRate) override;
    bool UsbAudioData(const std::string& udid, std::vector<uint8_t> bytes) override;
    bool UsbProgress(const std::string& udid, int percent) override;
    bool UsbMuxd(const std::string& udid, bool start) override;
    bool UsbFinish(const std::string& udid, int result) override;
    bool UsbThrow(const std::string& udid) override;
    bool UsbFlush(const std::string& udid, int timeoutMs) override;
    bool UsbWaitReturned(const std::string& udid, int timeoutMs) override;
    int UsbCaptureCount() override;

private:
    SimWorld() = default;
    void RunPhone(std::shared_ptr<SimPhone> phone);
    // Ends every phone of r (silently or with OnSessionEnd) and joins them.
    void EndPhones(SimReceiver* r, bool silent);
    void SetPhoneState(SimPhone& phone, ZvSimPhoneState state);
    std::shared_ptr<SimPhone> FindPhone(int id);
    bool Post(int id, SimCommandQueue::Item item);
    // The newest capture of udid; with forPost a new pending one when there is
    // none or the newest has returned.
    std::shared_ptr<SimCapture> FindCapture(const std::string& udid, bool forPost);
    bool UsbPost(const std::string& udid, SimCommandQueue::Item item);
    void Log(std::string event);  // under m_mutex

    std::mutex m_mutex;
    std::condition_variable m_cond;  // any state change
    std::vector<SimReceiver*> m_receivers;
    std::vector<std::shared_ptr<SimPhone>> m_phones;
    std::vector<std::shared_ptr<SimCapture>> m_captures;
    std::vector<SimReceiver*> m_running;
    ZvSimReceiverLog m_log;
    int m_startResult = 0;
    int m_stopDelayMs = 0;
    bool m_answerClose = true;
    int m_nextConnId = 100;
    int m_captureCount = 0;
};

}  // namespace zvsim
