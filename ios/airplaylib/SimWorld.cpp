/*
 * Plays the library's side of AirPlay and USB capture so that a controller can script what the
 * program sees. Each phone gets its own thread, which asks the program for admission, delivers
 * queued calls in order and reports the end; a USB capture does the same on the thread that called
 * RunCapture. Controller methods mostly just queue work, and the flush and wait methods tell when
 * it has taken effect. Tables, states and the log share m_mutex, which is released before calling
 * the program or joining a thread, since both may need it again.
 */
#include "SimWorld.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zvsim {

namespace {

using Clock = std::chrono::steady_clock;

// The kind stays at its default, Call, so the delivering loop runs the function and goes on.
SimCommandQueue::Item CallItem(std::function<void()> call) {
    SimCommandQueue::Item item;
    item.call = std::move(call);
    return item;
}

}  // namespace

// ---- receiver object

int SimReceiver::StartServer(const uint8_t* deviceId, const char* nameUtf8, int width, int height, int a, int b,
                             int c, int d) {
    const int args[4] = {a, b, c, d};
    return m_world.OnStart(this, deviceId, nameUtf8, width, height, args);
}

void SimReceiver::SetNotify(IAirPlayServerInterface* notify) {
    m_notify = notify;
    m_world.OnNotify();
}

void SimReceiver::CompleteStart() { m_world.OnCompleteStart(); }
void SimReceiver::StopServer() { m_world.OnStop(this); }
void SimReceiver::CloseConnect(int id) { m_world.OnCloseConnect(id); }
void SimReceiver::SetMirrorParam(int width, int height, int a, int b) { m_world.OnMirrorParam(width, height, a, b); }

// ---- the world

SimWorld& SimWorld::Get() {
    // Never destroyed: a library thread may still run while the process exits.
    static SimWorld* world = new SimWorld();
    return *world;
}

void SimWorld::Log(std::string event) { m_log.events.push_back(std::move(event)); }

IMutilPlay* SimWorld::CreateReceiver() {
    auto* r = new SimReceiver(*this);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receivers.push_back(r);
    ++m_log.creates;
    Log("create");
    return r;
}

void SimWorld::DestroyReceiver(IMutilPlay* player) {
    auto* r = static_cast<SimReceiver*>(player);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_receivers.begin(), m_receivers.end(), r);
        // A null pointer, or a receiver already destroyed, is not in the table and is ignored; the
        // pointer is compared here, not followed.
        if (it == m_receivers.end())
            return;
        m_receivers.erase(it);
    }
    // A receiver destroyed while running goes without telling the program.
    EndPhones(r, true);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running.erase(std::remove(m_running.begin(), m_running.end(), r), m_running.end());
    ++m_log.destroys;
    Log("destroy");
    delete r;
}

int SimWorld::OnStart(SimReceiver* r, const uint8_t* deviceId, const char* name, int width, int height,
                      const int args[4]) {
    // The attempt is recorded whatever the outcome, so a scripted failure shows up in the log too.
    // Six bytes are read from deviceId without a check.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_log.starts;
    Log("start");
    m_log.deviceId.assign(deviceId, deviceId + 6);
    m_log.name = name ? name : "";
    m_log.width = width;
    m_log.height = height;
    std::copy(args, args + 4, m_log.startArgs);
    // Only a successful start makes the receiver reachable for phones, and a repeated start does
    // not list it twice. The latest one added stands at the back, where Connect looks.
    if (m_startResult == 0 && std::find(m_running.begin(), m_running.end(), r) == m_running.end())
        m_running.push_back(r);
    m_cond.notify_all();
    return m_startResult;
}

void SimWorld::OnNotify() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_log.notifies;
    Log("notify");
}

void SimWorld::OnCompleteStart() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_log.completeStarts;
    Log("complete");
}

void SimWorld::OnStop(SimReceiver* r) {
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_log.stops;
        Log("stop-begin");
        // Copied under the lock because the sleep below runs without it. During the delay,
        // sessions already open keep delivering while IsRunning no longer counts this receiver.
        delay = m_stopDelayMs;
        // No new phone gets in while the receiver goes down.
        m_running.erase(std::remove(m_running.begin(), m_running.end(), r), m_running.end());
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Joins the phone threads, so their OnSessionEnd calls come before "stop-end" in time.
    EndPhones(r, false);
    std::lock_guard<std::mutex> lock(m_mutex);
    Log("stop-end");
    m_cond.notify_all();
}

void SimWorld::OnCloseConnect(int id) {
    std::shared_ptr<SimPhone> phone;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The request is logged even when the answer is switched off; in that case the session
        // simply goes on, which imitates a library that ignores the call.
        m_log.closeConnects.push_back(id);
        Log("close:" + std::to_string(id));
        if (!m_answerClose)
            return;
    }
    // FindPhone locks m_mutex itself and the mutex is not recursive, so the block above has to end
    // first.
    phone = FindPhone(id);
    if (phone) {
        // This only asks for the end and returns. The phone's thread finishes the call it is
        // delivering, drops the rest of its queue and then reports OnSessionEnd.
        phone->closeRequested = true;
        phone->queue.Wake();
    }
}

void SimWorld::OnMirrorParam(int width, int height, int a, int b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_log.mirrorCalls;
    m_log.mirrorWidth = width;
    m_log.mirrorHeight = height;
    m_log.mirrorArgs[0] = a;
    m_log.mirrorArgs[1] = b;
    Log("mirror");
}

void SimWorld::EndPhones(SimReceiver* r, bool silent) {
    // The shared pointers collected here keep the phones alive once they have left the table. From
    // then on PhoneState gives Unknown for their ids.
    std::vector<std::shared_ptr<SimPhone>> phones;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& p : m_phones)
            if (p->receiver == r)
                phones.push_back(p);
        m_phones.erase(std::remove_if(m_phones.begin(), m_phones.end(),
                                      [&](const std::shared_ptr<SimPhone>& p) { return p->receiver == r; }),
                       m_phones.end());
    }
    // All phones are signalled before the first join, so they wind down side by side. The silent
    // flag is set before closeRequested because RunPhone reads it after leaving its loop.
    for (auto& p : phones) {
        if (silent)
            p->silent = true;
        p->closeRequested = true;
        p->queue.Wake();
    }
    for (auto& p : phones)
        if (p->thread.joinable() && p->thread.get_id() != std::this_thread::get_id())
            p->thread.join();
}

void SimWorld::SetPhoneState(SimPhone& phone, ZvSimPhoneState state) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        phone.state = state;
    }
    // Wakes Connect, which waits for the state to leave Connecting, and WaitEnded, which waits for
    // Ended.
    m_cond.notify_all();
}

std::shared_ptr<SimPhone> SimWorld::FindPhone(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Phones still waiting for an answer, and refused ones, have id 0, so 0 must never match.
    for (auto& p : m_phones)
        if (p->id == id && id > 0)
            return p;
    return nullptr;
}

// The library's thread for one phone: connect, deliver in order, end.
void SimWorld::RunPhone(std::shared_ptr<SimPhone> phone) {
    // Read once for the session's own events: a later SetNotify does not redirect its start or
    // end. Without a notify object the phone counts as refused.
    IAirPlayServerInterface* notify = phone->receiver->Notify();
    int answer = notify ? notify->OnConnectQuery(phone->connId, phone->key.data(), static_cast<int>(phone->key.size()))
                        : 1;
    // Zero accepts; any other answer refuses. The id then stays 0, and closing the queue releases
    // its waiters.
    if (answer != 0) {
        SetPhoneState(*phone, ZvSimPhoneState::Refused);
        phone->queue.Close();
        return;
    }
    {
        // The session keeps its connection's number: the program forgets a
        // phone at the session's end by the id it was asked about.
        std::lock_guard<std::mutex> lock(m_mutex);
        phone->id = phone->connId;
    }
    // Runs before the state becomes Active, so when Connect returns a positive id the program has
    // already handled the session start. Media is refused until then.
    notify->OnSessionStart(phone->id, phone->name.c_str());
    SetPhoneState(*phone, ZvSimPhoneState::Active);
    while (!phone->closeRequested) {
        SimCommandQueue::Item item;
        // Wake cuts the wait short; the 50 ms limit makes the loop look at closeRequested again in
        // any case.
        if (!phone->queue.Take(item, 50))
            continue;
        // The end waits its turn in the queue: media posted before it has been delivered, anything
        // posted after it is dropped.
        if (item.kind == SimCommandQueue::Kind::End) {
            phone->queue.Done();
            break;
        }
        if (item.call)
            item.call();
        phone->queue.Done();
    }
    // Whatever was still queued is dropped with the connection.
    phone->queue.Clear();
    {
        // Post tests the flag under this mutex, so no item is added once the block is left. One
        // that slipped in after Clear is dropped by Close below.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Closing from now on: no more media is accepted.
        phone->closeRequested = true;
    }
    if (!phone->silent)
        notify->OnSessionEnd(phone->id);
    // Set after OnSessionEnd has returned, so a waiter that sees Ended knows the program was told,
    // unless the phone ended silently.
    SetPhoneState(*phone, ZvSimPhoneState::Ended);
    phone->queue.Close();
}

// ---- controller: receiver

void SimWorld::Reset() {
    // Resets the log and the scripted behaviour only. Receivers, phones, captures and the
    // connection counter stay, so ids are not reused within a process.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log = ZvSimReceiverLog();
    m_startResult = 0;
    m_stopDelayMs = 0;
    m_answerClose = true;
    m_captureCount = 0;
}

void SimWorld::SetStartResult(int result) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startResult = result;
}

void SimWorld::SetStopDelayMs(int ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopDelayMs = ms;
}

void SimWorld::SetAnswerCloseConnect(bool answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerClose = answer;
}

ZvSimReceiverLog SimWorld::ReceiverLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

bool SimWorld::IsRunning() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_running.empty();
}

// ---- controller: phones

int SimWorld::Connect(const std::string& key, const std::string& name, int timeoutMs) {
    auto phone = std::make_shared<SimPhone>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The phone joins the receiver started last, which must already have its notify object;
        // otherwise nothing is created.
        if (m_running.empty() || !m_running.back()->Notify())
            return -1;
        phone->receiver = m_running.back();
        // The counter starts at 100 and is raised first, so the first phone gets 101.
        phone->connId = ++m_nextConnId;
        phone->key = key;
        phone->name = name;
        m_phones.push_back(phone);
        // Started under the lock so that the thread member is assigned before EndPhones can find
        // the phone in the table and join it.
        phone->thread = std::thread([this, phone] { RunPhone(phone); });
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    bool answered = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return phone->state != ZvSimPhoneState::Connecting; });
    // A timeout does not cancel the attempt: the phone stays in the table and may still become
    // active later.
    if (!answered)
        return -1;
    return phone->state == ZvSimPhoneState::Refused ? 0 : phone->id;
}

bool SimWorld::Post(int id, SimCommandQueue::Item item) {
    // State check and queueing share one lock, so a session cannot turn Ended in between. The
    // order is m_mutex first, then the queue's own mutex; the queue never calls out while holding
    // its mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_phones) {
        if (p->id == id && id > 0) {
            // Media flows only inside a started session that is not closing.
            if (p->state != ZvSimPhoneState::Active || p->closeRequested)
                return false;
            p->queue.Post(std::move(item));
            return true;
        }
    }
    return false;
}

// True means queued, not delivered; Flush waits for delivery. The call later runs on the phone's
// thread without m_mutex, so the program may call back into the receiver from it.
bool SimWorld::Invoke(int id, std::function<void(IAirPlayServerInterface*, int)> call) {
    std::shared_ptr<SimPhone> phone = FindPhone(id);
    if (!phone)
        return false;
    IAirPlayServerInterface* notify = phone->receiver->Notify();
    return Post(id, CallItem([notify, id, call = std::move(call)] { call(notify, id); }));
}

bool SimWorld::VideoSize(int id, float width, float height) {
    return Invoke(id, [=](IAirPlayServerInterface* n, int i) { n->OnVideoSize(i, 0.0f, 0.0f, width, height); });
}

bool SimWorld::VideoData(int id, std::vector<uint8_t> bytes, int64_t pts) {
    // The lambda owns the bytes, so the pointer handed out is valid just for the duration of the
    // call.
    return Invoke(id, [bytes = std::move(bytes), pts](IAirPlayServerInterface* n, int i) {
        n->OnVideoData(i, bytes.data(), static_cast<int>(bytes.size()), 0, pts);
    });
}

bool SimWorld::AudioFormat(int id, int channels, int sampleRate, int type) {
    return Invoke(id, [=](IAirPlayServerInterface* n, int i) { n->OnAudioFormat(i, 0, channels, sampleRate, type); });
}

bool SimWorld::AudioData(int id, std::vector<uint8_t> bytes, int64_t pts) {
    return Invoke(id, [bytes = std::move(bytes), pts](IAirPlayServerInterface* n, int i) {
        n->OnAudioData(i, bytes.data(), static_cast<int>(bytes.size()), pts);
    });
}

bool SimWorld::Volume(int id, int percent) {
    return Invoke(id, [=](IAirPlayServerInterface* n, int i) { n->OnVolume(i, percent); });
}

bool SimWorld::Photo(int id, std::vector<uint8_t> bytes) {
    return Invoke(id, [bytes = std::move(bytes)](IAirPlayServerInterface* n, int i) {
        n->OnPhotoData(i, bytes.data(), static_cast<int>(bytes.size()));
    });
}

bool SimWorld::AudioEnd(int id) {
    return Invoke(id, [](IAirPlayServerInterface* n, int i) { n->OnAudioEnd(i); });
}

// Unlike OnCloseConnect, this lets everything queued earlier reach the program before the session
// ends.
bool SimWorld::PhoneStop(int id) {
    SimCommandQueue::Item item;
    item.kind = SimCommandQueue::Kind::End;
    return Post(id, std::move(item));
}

bool SimWorld::Flush(int id, int timeoutMs) {
    std::shared_ptr<SimPhone> phone = FindPhone(id);
    // Waits outside m_mutex so that the phone's thread can go on. True can also mean that the
    // session ended and its remaining items were dropped.
    return phone && phone->queue.WaitIdle(timeoutMs);
}

bool SimWorld::WaitEnded(int id, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An id that no phone in the table has returns true at once, even if it was never given out.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto& p : m_phones)
            if (p->id == id)
                return p->state == ZvSimPhoneState::Ended;
        // Gone from the table: its receiver stopped or was destroyed.
        return true;
    });
}

ZvSimPhoneState SimWorld::PhoneState(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_phones)
        if (p->id == id && id > 0)
            return p->state;
    return ZvSimPhoneState::Unknown;
}

// ---- USB captures

std::shared_ptr<SimCapture> SimWorld::FindCapture(const std::string& udid, bool forPost) {
    // Under m_mutex.
    for (auto it = m_captures.rbegin(); it != m_captures.rend(); ++it) {
        // Searches from the newest back, because returned captures stay in the list. If the only
        // capture of a device has returned, a query gets that one, while a post falls through and
        // creates a fresh pending one for the next run.
        if ((*it)->udid == udid) {
            if (forPost && (*it)->state == SimCapture::State::Returned)
                break;
            return *it;
        }
    }
    if (!forPost)
        return nullptr;
    auto capture = std::make_shared<SimCapture>();
    capture->udid = udid;
    m_captures.push_back(capture);
    return capture;
}

int SimWorld::RunCapture(UsbIPhoneBase* phone, IAirPlayUsbInstance* instance) {
    if (!phone || !instance)
        return -1;
    // The length is bounded by the field, so a UDID without a terminator is read as 256 characters
    // at most.
    std::string udid(phone->Udid, strnlen(phone->Udid, sizeof(phone->Udid)));
    std::shared_ptr<SimCapture> capture;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Picks up a pending capture if calls were posted ahead of time, so a script queued before
        // the capture starts is delivered from its first item.
        capture = FindCapture(udid, true);
        capture->state = SimCapture::State::Running;
        capture->instance = instance;
        ++m_captureCount;
    }
    m_cond.notify_all();
    int result = 0;
    bool fail = false;
    // The program is asked before each item, and about every 5 ms while idle, since nothing wakes
    // this loop when its answer changes. A stop requested this way returns 0 and leaves queued
    // items undelivered.
    while (!instance->IsStopped()) {
        SimCommandQueue::Item item;
        if (!capture->queue.Take(item, 5))
            continue;
        if (item.kind == SimCommandQueue::Kind::End) {
            result = item.result;
            capture->queue.Done();
            break;
        }
        if (item.kind == SimCommandQueue::Kind::Throw) {
            fail = true;
            capture->queue.Done();
            break;
        }
        if (item.call)
            item.call();
        capture->queue.Done();
    }
    // Drops what is left and releases any UsbFlush still waiting, which then gets true.
    capture->queue.Close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        capture->state = SimCapture::State::Returned;
    }
    m_cond.notify_all();
    // Thrown only after the state is Returned, so UsbWaitReturned also succeeds for a capture that
    // broke down.
    if (fail)
        throw std::runtime_error("the USB capture broke down");
    return result;
}

bool SimWorld::UsbPost(const std::string& udid, SimCommandQueue::Item item) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Works before the capture begins: the item then waits in a pending capture that RunCapture
    // takes over.
    FindCapture(udid, true)->queue.Post(std::move(item));
    return true;
}

bool SimWorld::UsbWaitStarted(const std::string& udid, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto c = FindCapture(udid, false);
        // A capture that has already returned counts as started, so a short run is not missed.
        return c && c->state != SimCapture::State::Pending;
    });
}

bool SimWorld::UsbInvoke(const std::string& udid, std::function<void(IAirPlayUsbInstance*)> call) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<SimCapture> capture = FindCapture(udid, true);
    // The program's instance is known only inside the capture call; it is
    // read when the call is delivered there.
    SimCapture* raw = capture.get();
    // The item sits in the capture's own queue, so holding a shared pointer in it would make the
    // capture keep itself alive. The raw pointer is enough because m_captures keeps the capture.
    capture->queue.Post(CallItem([raw, call = std::move(call)] { call(raw->instance); }));
    return true;
}

bool SimWorld::UsbVideoSize(const std::string& udid, int width, int height) {
    return UsbInvoke(udid, [=](IAirPlayUsbInstance* u) { u->OnVideoSize(width, height); });
}

bool SimWorld::UsbVideoData(const std::string& udid, std::vector<uint8_t> bytes) {
    return UsbInvoke(udid, [bytes = std::move(bytes)](IAirPlayUsbInstance* u) {
        u->OnVideoData(bytes.data(), static_cast<int>(bytes.size()));
    });
}

bool SimWorld::UsbAudioFormat(const std::string& udid, int channels, int sampleRate) {
    return UsbInvoke(udid, [=](IAirPlayUsbInstance* u) { u->OnAudioFormat(channels, 0, sampleRate); });
}

bool SimWorld::UsbAudioData(const std::string& udid, std::vector<uint8_t> bytes) {
    return UsbInvoke(udid, [bytes = std::move(bytes)](IAirPlayUsbInstance* u) {
        u->OnAudioData(bytes.data(), static_cast<int>(bytes.size()));
    });
}

bool SimWorld::UsbProgress(const std::string& udid, int percent) {
    return UsbInvoke(udid, [=](IAirPlayUsbInstance* u) { u->OnProgress(percent, 0); });
}

bool SimWorld::UsbMuxd(const std::string& udid, bool start) {
    return UsbInvoke(udid, [=](IAirPlayUsbInstance* u) { u->OnUsbMuxd(start); });
}

// The result becomes RunCapture's return value once the items ahead of it are delivered, provided
// the program does not stop the capture sooner.
bool SimWorld::UsbFinish(const std::string& udid, int result) {
    SimCommandQueue::Item item;
    item.kind = SimCommandQueue::Kind::End;
    item.result = result;
    return UsbPost(udid, std::move(item));
}

// Also takes its turn in the queue; RunCapture then throws instead of returning a value.
bool SimWorld::UsbThrow(const std::string& udid) {
    SimCommandQueue::Item item;
    item.kind = SimCommandQueue::Kind::Throw;
    return UsbPost(udid, std::move(item));
}

bool SimWorld::UsbFlush(const std::string& udid, int timeoutMs) {
    std::shared_ptr<SimCapture> capture;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        capture = FindCapture(udid, false);
    }
    // False when the device has no capture yet. For a pending one with queued items it waits for
    // the capture to start and work through them, or for the timeout.
    return capture && capture->queue.WaitIdle(timeoutMs);
}

bool SimWorld::UsbWaitReturned(const std::string& udid, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        // Looks up the newest capture on every check: a post made after a return creates a new
        // pending one, and the wait is then for that run.
        auto c = FindCapture(udid, false);
        return c && c->state == SimCapture::State::Returned;
    });
}

int SimWorld::UsbCaptureCount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Counts captures entered since the last Reset, whether or not they have returned; calls
    // turned away for a null argument are not included.
    return m_captureCount;
}

}  // namespace zvsim
