#pragma once
// The control channel of one USB mirroring session: a queue of outgoing
// control messages, a sender thread that writes them onto the control socket
// one at a time, and a receiver thread that reads what the phone sends back
// (clipboard changes reach the PC clipboard). It also owns the session's input
// translator and virtual HID keyboard.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "android/control/DeviceMsg.h"
#include "android/control/InjectBase.h"
#include "android/input/PcToAndroidMsg.h"
#include "android/input/UHIDKeyboard.h"
#include "foundation/net/CTcpSocket.h"
#include "media/graph/StreamBase.h"

namespace Android {

class AndroidPlayControlStream : public StreamBase {
public:
    // At most this many messages wait; the next push is refused.
    static constexpr size_t kMaxQueued = 101;

    AndroidPlayControlStream();
    // The owner has called Stop before.
    ~AndroidPlayControlStream() override;
    AndroidPlayControlStream(const AndroidPlayControlStream&) = delete;
    AndroidPlayControlStream& operator=(const AndroidPlayControlStream&) = delete;

    // Session runner, while no thread runs: the session keeps owning (and
    // closes) the socket; turns Nagle's algorithm off on it; clears the stop
    // flag for a new session.
    bool SetSocket(CTcpSocket socket);
    // Session runner: drops input queued before the connection existed, then
    // starts the sender and the receiver. Always true.
    bool Start() override;
    // Stop-sequence thread: under the mutex raises the stop flag and wakes the sender.
    void RequestStop();
    // Stop-sequence thread, after the socket was shut down: joins both threads
    // and deletes every queued message.
    void Stop() override;

    // Any thread (UI thread in practice); takes the mutex. True: the stream
    // owns msg. False (101 messages wait): msg stays with the caller.
    bool PushMsg(InjectBase* msg);

    // Taken once at construction from the main window's simulated-keyboard setting.
    bool IsKeyboardMode() const { return m_keyboardMode; }

    // The input translator the mirror window's input surface drives (UI thread);
    // valid as long as the stream lives.
    IControlMsg* GetControlMsg() { return &m_translator; }
    // The virtual HID keyboard keys go through in keyboard mode.
    UHIDKeyboard& GetKeyboard() { return m_keyboard; }

private:
    // Sender thread: the oldest message, even after a stop request; null when
    // the queue is empty and the stop flag is up.
    InjectBase* PopMsg();
    void SendLoop();
    void RecvLoop();
    // Receiver thread: applies every complete message; the bytes consumed, or
    // -1 for a message of a type the phone's protocol does not have.
    long ParseDeviceMsgs(const uint8_t* buffer, size_t length);
    void ApplyDeviceMsg(const DeviceMsg& msg);
    void DeleteQueued();

    UHIDKeyboard m_keyboard;
    bool m_keyboardMode = false;
    std::deque<InjectBase*> m_queue;
    CTcpSocket m_socket;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::thread> m_receiver;
    std::unique_ptr<std::thread> m_sender;
    std::mutex m_mutex;
    std::condition_variable m_queueSignal;
    PcToAndroidMsg m_translator{this};
};

}  // namespace Android
