/*
 * Routes the library's callbacks by session id and keeps a session from being torn down while a
 * callback runs inside it. A callback finds its slot under m_lock, raises the busy count, runs
 * unlocked, then lowers the count and wakes waiters on m_idle. OnSessionEnd and ForgetSession both
 * take the slot out of the table first and then wait for the count to reach 0. Stops of the
 * receiver run in the background as m_stopTask, which StartServer and the destructor wait for.
 */
#include "ios/airplay/AirPlayServerManager.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/utility/winutil/WinUtil.h"
#include "ios/airplay/AirPlayLibrary.h"
#include "ios/session/AirPlayPlayManager.h"

namespace IOS {

namespace {
constexpr size_t kDeviceIdSize = 6;
}

AirPlayServerManager::AirPlayServerManager() {
    m_receiver = AirPlayLibrary::Instance().Create();
    // The receiver holds this object's address from here on, so the object must outlive it; the
    // destructor therefore destroys the receiver before the members go.
    if (m_receiver)
        m_receiver->SetNotify(this);
}

AirPlayServerManager::~AirPlayServerManager() {
    std::shared_future<void> task;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Copied so the wait happens without the lock, which callbacks during the stop need. The
        // stop task uses the receiver, so it must finish before Destroy.
        task = m_stopTask;
    }
    if (task.valid())
        task.wait();
    // No callback comes once the receiver is gone; sessions still in the
    // table must not call back into this object either.
    AirPlayLibrary::Instance().Destroy(m_receiver);
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& [id, slot] : m_sessions)
        slot->session->DetachReceiver(this);
}

int AirPlayServerManager::StartServer(const std::string& nameUtf8, int width, int height, int n) {
    std::shared_future<void> task;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        task = m_stopTask;
    }
    if (task.valid()) {
        task.wait();
        std::lock_guard<std::mutex> lock(m_lock);
        // Looked at again under the lock, because another thread may have stored a newer stop
        // during the wait; one still running must stay recorded.
        if (m_stopTask.valid() && m_stopTask.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            m_stopTask = {};
    }
    if (!m_receiver)
        return kLibraryMissing;
    std::vector<uint8_t> deviceId = WinUtil::GetDeviceIdBytes();
    // The library gets a bare pointer without a length, so exactly 6 bytes must be there: a longer
    // id is cut, and one of 4 bytes gains two of 0xFF.
    deviceId.resize(kDeviceIdSize, 0xFF);
    int result = m_receiver->StartServer(deviceId.data(), nameUtf8.c_str(), width, height, 3, 60, 60, 2 * n);
    if (result == 0)
        m_receiver->CompleteStart();
    return result;
}

void AirPlayServerManager::StopServer() {
    // An earlier stop still runs inside the library: one at a time.
    while (!IsServerStopped(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(m_lock);
    IMutilPlay* receiver = m_receiver;
    // Shared, so that several threads can each wait on a copy of their own. The task captures the
    // receiver pointer by value and does not touch this object's members.
    m_stopTask = std::async(std::launch::async, [receiver] {
                     if (receiver)
                         receiver->StopServer();
                 }).share();
}

bool AirPlayServerManager::IsServerStopped(int ms) {
    std::shared_future<void> task;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        task = m_stopTask;
    }
    // Waited for outside the lock: the library's stop ends sessions through
    // callbacks that take it.
    return !task.valid() || task.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

void AirPlayServerManager::SetMirrorParam(int width, int height, int a, int b) {
    if (m_receiver)
        m_receiver->SetMirrorParam(width, height, a, b);
}

void AirPlayServerManager::CloseConnect(int id) {
    if (m_receiver)
        m_receiver->CloseConnect(id);
}

void AirPlayServerManager::WaitIdle(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Slot>& slot) {
    // The wait releases the lock while it sleeps, which lets WithSession lower the count. Callers
    // have already removed the slot from the table, so the count can only fall.
    m_idle.wait(lock, [&] { return slot->busy == 0; });
}

// Must not be called from inside a callback of the same session: it would wait for its own caller
// to leave.
void AirPlayServerManager::ForgetSession(int id, AirPlayPlayManager* session) {
    std::unique_lock<std::mutex> lock(m_lock);
    auto it = m_sessions.find(id);
    // The id alone is not enough: a later session may have taken it, and that one must stay in the
    // table.
    if (it != m_sessions.end() && it->second->session == session) {
        std::shared_ptr<Slot> slot = it->second;
        m_sessions.erase(it);
        WaitIdle(lock, slot);
    }
    // An end that the library reported meanwhile is still being delivered.
    m_idle.wait(lock, [&] {
        return std::none_of(m_ending.begin(), m_ending.end(),
                            [&](const std::shared_ptr<Slot>& s) { return s->session == session; });
    });
}

// Runs f on the calling thread before returning, so callers may capture by reference and pass on
// data that is valid only during the callback.
template <class F>
void AirPlayServerManager::WithSession(int id, F&& f) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_sessions.find(id);
        if (it == m_sessions.end())
            return;
        slot = it->second;
        // Raised under the same lock as the lookup, so a removal either comes first and the id is
        // not found, or sees this call and waits for it.
        ++slot->busy;
    }
    // A full video ring blocks here; the table lock is not held.
    f(slot->session);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        --slot->busy;
    }
    // Wakes all, because one condition variable serves waiters for different slots and for
    // m_ending; waking a single one could pick a thread whose condition still fails.
    m_idle.notify_all();
}

std::vector<int> AirPlayServerManager::SessionIds() {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<int> ids;
    for (const auto& [id, slot] : m_sessions)
        ids.push_back(id);
    return ids;
}

int AirPlayServerManager::OnConnectQuery(int connectionId, const char* phoneKey, int length) {
    // Read once, so the test and the call use the same pointer even if SetListener runs in
    // between. With no listener the phone is refused.
    IAirPlayConnectNotify* listener = m_listener;
    if (!listener)
        return 1;
    // The listener thus always gets a readable pointer and a length of at least 0.
    if (!phoneKey || length < 0) {
        phoneKey = "";
        length = 0;
    }
    return listener->OnConnectQuery(connectionId, phoneKey, length) ? 0 : 1;
}

void AirPlayServerManager::OnSessionStart(int id, const char* deviceNameUtf8) {
    IAirPlayConnectNotify* listener = m_listener;
    AirPlayPlayManager* session = nullptr;
    if (listener) {
        std::wstring name = WinUtil::Utf8ToUnicode(deviceNameUtf8 ? deviceNameUtf8 : "");
        // The name is a local of this call, so the listener must copy it to keep it.
        session = listener->OnSessionStart(id, &name);
    }
    if (!session) {
        // Nobody shows this phone: end its session instead of letting it
        // mirror into nothing.
        CloseConnect(id);
        return;
    }
    // Bound before it enters the table, so no routed callback reaches an unbound session. Media
    // that arrives before the entry exists is dropped.
    session->Bind(this, id);
    std::lock_guard<std::mutex> lock(m_lock);
    auto slot = std::make_shared<Slot>();
    slot->session = session;
    m_sessions[id] = slot;
}

void AirPlayServerManager::OnSessionEnd(int id) {
    std::shared_ptr<Slot> slot;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        auto it = m_sessions.find(id);
        if (it != m_sessions.end()) {
            // Out of the table first, so no new callback enters the session,
            // then wait for the ones inside it: its end hands it to teardown.
            slot = it->second;
            m_sessions.erase(it);
            // Done under the same lock as the removal, so ForgetSession cannot find the session in
            // neither place while its end is still to be delivered.
            m_ending.push_back(slot);
            WaitIdle(lock, slot);
        }
    }
    if (slot) {
        slot->session->OnSessionEnd();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Once this entry is gone, ForgetSession may return and the session may be freed, so
            // it is not used after this point.
            m_ending.erase(std::find(m_ending.begin(), m_ending.end(), slot));
        }
        m_idle.notify_all();
    }
    // Told last, after the session itself, and also for an id that had no entry.
    if (IAirPlayConnectNotify* listener = m_listener)
        listener->OnSessionEnd(id);
}

// This and the media callbacks below run inside the session on the library's thread, so a slow
// session holds up that thread and also delays its own end.
void AirPlayServerManager::OnVideoSize(int id, float a, float b, float width, float height) {
    WithSession(id, [&](AirPlayPlayManager* s) { s->OnVideoSize(a, b, width, height); });
}

void AirPlayServerManager::OnVideoData(int id, const uint8_t* data, int length, int n, int64_t pts) {
    WithSession(id, [&](AirPlayPlayManager* s) { s->OnVideoData(data, length, n, pts); });
}

void AirPlayServerManager::OnAudioFormat(int id, int n, int channels, int sampleRate, int type) {
    WithSession(id, [&](AirPlayPlayManager* s) { s->OnAudioFormat(n, channels, sampleRate, type); });
}

void AirPlayServerManager::OnAudioData(int id, const uint8_t* data, int length, int64_t pts) {
    WithSession(id, [&](AirPlayPlayManager* s) { s->OnAudioData(data, length, pts); });
}

void AirPlayServerManager::OnVolume(int id, int percent) {
    WithSession(id, [&](AirPlayPlayManager* s) { s->OnVolume(percent); });
}

void AirPlayServerManager::OnPhotoData(int id, const uint8_t* data, int length) {
    WithSession(id, [&](AirPlayPlayManager* s) { s->OnPhotoData(data, length); });
}

void AirPlayServerManager::OnAudioEnd(int id) {
    WithSession(id, [&](AirPlayPlayManager* s) { s->OnAudioEnd(); });
}

}  // namespace IOS
