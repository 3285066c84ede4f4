#pragma once
// The program's front to the library's AirPlay receiver: owns the receiver
// object, receives its callbacks and routes each session's media to the
// session object (not owned) that the iPhone page handed over for its id.
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ios/airplay/IAirPlayConnectNotify.h"
#include "ios/airplay/IAirPlayServerInterface.h"
#include "ios/airplay/IMutilPlay.h"

namespace IOS {

class AirPlayPlayManager;

class AirPlayServerManager : public IAirPlayServerInterface {
public:
    // StartServer's result when the library could not be loaded.
    static constexpr int kLibraryMissing = -2;

    AirPlayServerManager();
    // Waits for a pending library stop; does not stop the receiver itself.
    ~AirPlayServerManager();
    AirPlayServerManager(const AirPlayServerManager&) = delete;
    AirPlayServerManager& operator=(const AirPlayServerManager&) = delete;

    // Any thread.
    void SetListener(IAirPlayConnectNotify* listener) { m_listener = listener; }
    // The page's start thread: waits for a running library stop, then starts
    // the receiver. 0 started, -1 the service announcement failed, anything
    // else another failure.
    int StartServer(const std::string& nameUtf8, int width, int height, int n);
    // Any thread: starts a library stop in the background and returns.
    void StopServer();
    // Any thread: true when no stop is pending or it ends within ms.
    bool IsServerStopped(int ms);
    // UI thread.
    void SetMirrorParam(int width, int height, int a, int b);
    // A session's stop (teardown thread): asks the library to end session id.
    void CloseConnect(int id);
    // A session's stop thread, when the library did not confirm its end in
    // time: removes the session from the table (if it is still there under
    // id) and returns once no callback runs inside it any more.
    void ForgetSession(int id, AirPlayPlayManager* session);

    // IAirPlayServerInterface, called by the library on its threads.
    int OnConnectQuery(int connectionId, const char* phoneKey, int length) override;
    void OnSessionStart(int id, const char* deviceNameUtf8) override;
    void OnSessionEnd(int id) override;
    void OnVideoSize(int id, float a, float b, float width, float height) override;
    void OnVideoData(int id, const uint8_t* data, int length, int n, int64_t pts) override;
    void OnNoOp1(int) override {}
    void OnAudioFormat(int id, int n, int channels, int sampleRate, int type) override;
    void OnAudioData(int id, const uint8_t* data, int length, int64_t pts) override;
    void OnVolume(int id, int percent) override;
    void OnNoOp2(int, int, int) override {}
    void OnPhotoData(int id, const uint8_t* data, int length) override;
    void OnNoOp3(int, int, int, int) override {}
    void OnNoOp4(int) override {}
    void OnAudioEnd(int id) override;

    // Ids in the session table (tests).
    std::vector<int> SessionIds();

private:
    // One table entry; busy counts callbacks running inside the session.
    struct Slot {
        AirPlayPlayManager* session = nullptr;
        int busy = 0;
    };

    // Runs f on the session of id with the table lock released; the session
    // cannot leave the table for good while f runs. Unknown ids are ignored.
    template <class F>
    void WithSession(int id, F&& f);
    // Under lock: waits until no callback runs inside the slot.
    void WaitIdle(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Slot>& slot);

    std::atomic<IAirPlayConnectNotify*> m_listener{nullptr};
    IMutilPlay* m_receiver = nullptr;

    std::mutex m_lock;
    std::condition_variable m_idle;  // a slot's busy count fell, or an end finished
    std::shared_future<void> m_stopTask;
    std::map<int, std::shared_ptr<Slot>> m_sessions;
    // Slots taken out of the table whose session is still being told of its end.
    std::vector<std::shared_ptr<Slot>> m_ending;
};

}  // namespace IOS
