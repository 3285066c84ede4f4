/*
 * Carries control messages to the phone and clipboard texts back over one socket. PushMsg fills a
 * bounded queue that the sender thread empties through PopMsg, SerializeControlMsg and the socket,
 * while the receiver thread collects bytes until whole messages can be parsed and applied. A
 * session runs SetSocket, Start, RequestStop, a shutdown of the socket and then Stop, in that
 * order. The mutex guards the queue and orders the stop flag with the sender's wait.
 */
#include "android/control/AndroidPlayControlStream.h"

#include <cstring>
#include <vector>

#include "android/control/ControlMsgSerializer.h"
#include "foundation/hooks/ClipboardPort.h"
#include "foundation/hooks/MainDlgPort.h"

namespace Android {

namespace {
// Also bounds the largest device message that can be put together, since an incomplete one must
// fit here as a whole.
constexpr size_t kRecvBufferSize = 262144;
}

AndroidPlayControlStream::AndroidPlayControlStream() : m_keyboardMode(GetMainDlg()->IsSimulatedKeyboard()) {}

AndroidPlayControlStream::~AndroidPlayControlStream() {
    // Stop has normally run; this only guards against a forgotten one.
    Stop();
}

bool AndroidPlayControlStream::SetSocket(CTcpSocket socket) {
    // Input must leave at once: with Nagle, moves waited 10-20 ms once the phone also sent (bench/control_latency).
    m_socket = socket;
    m_socket.SetNoDelay(true);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A flag left up by the previous session would end the sender at its first empty queue and the
    // receiver at its first bytes.
    m_stop = false;
    return true;
}

bool AndroidPlayControlStream::Start() {
    // Joins without asking the threads to end, so a running session must have been stopped before.
    Stop();
    // The keyboard must exist on the phone before its first report: the create
    // message goes first into the emptied queue.
    if (m_keyboardMode) m_keyboard.Create(this);
    m_sender = std::make_unique<std::thread>([this] { SendLoop(); });
    m_receiver = std::make_unique<std::thread>([this] { RecvLoop(); });
    return true;
}

void AndroidPlayControlStream::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex although it is atomic: otherwise it could rise between the sender's
        // check and its wait, and the wake-up would be lost.
        m_stop = true;
    }
    m_queueSignal.notify_all();
}

void AndroidPlayControlStream::Stop() {
    // The sender leaves on the stop flag or a failed send, the receiver when Recv fails or ends,
    // so both must have been arranged before. A repeated call finds null pointers and joins
    // nothing.
    if (m_sender) {
        m_sender->join();
        m_sender.reset();
    }
    if (m_receiver) {
        m_receiver->join();
        m_receiver.reset();
    }
    DeleteQueued();
}

void AndroidPlayControlStream::DeleteQueued() {
    std::deque<InjectBase*> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out so that the deletes run without the mutex.
        dropped.swap(m_queue);
    }
    for (InjectBase* msg : dropped) delete msg;
}

bool AndroidPlayControlStream::PushMsg(InjectBase* msg) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_queue.size() >= kMaxQueued) return false;
        m_queue.push_back(msg);
    }
    m_queueSignal.notify_all();
    return true;
}

InjectBase* AndroidPlayControlStream::PopMsg() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Tested before the stop flag, so messages already queued are still handed out after a
        // stop request.
        if (!m_queue.empty()) {
            InjectBase* msg = m_queue.front();
            m_queue.pop_front();
            return msg;
        }
        if (m_stop) return nullptr;
        m_queueSignal.wait(lock);
    }
}

void AndroidPlayControlStream::SendLoop() {
    std::vector<uint8_t> buffer(kControlMsgMaxSize);
    for (;;) {
        std::unique_ptr<InjectBase> msg(PopMsg());
        if (!msg) break;
        const int length = SerializeControlMsg(*msg, buffer.data());
        // A type the serializer does not know ends the sender; msg is deleted on this path too.
        if (length == 0) break;
        if (m_socket.SendAll(buffer.data(), static_cast<unsigned>(length)) != length) break;
    }
}

void AndroidPlayControlStream::RecvLoop() {
    std::vector<uint8_t> buffer(kRecvBufferSize);
    size_t fill = 0;
    for (;;) {
        const int n = m_socket.Recv(buffer.data() + fill, static_cast<int>(buffer.size() - fill));
        if (n <= 0 || m_stop) break;
        fill += static_cast<size_t>(n);
        const long consumed = ParseDeviceMsgs(buffer.data(), fill);
        if (consumed < 0) break;
        if (consumed > 0) {
            fill -= static_cast<size_t>(consumed);
            // The ranges may overlap, hence memmove: with 30 bytes held and 20 consumed, the last
            // 10 move to the front and the next Recv appends after them.
            std::memmove(buffer.data(), buffer.data() + consumed, fill);
        }
    }
}

long AndroidPlayControlStream::ParseDeviceMsgs(const uint8_t* buffer, size_t length) {
    size_t consumed = 0;
    DeviceMsg msg;
    while (consumed < length) {
        const long size = ParseDeviceMsg(buffer + consumed, length - consumed, &msg);
        // Messages before the unknown one have already been applied; without its length the next
        // message cannot be found, so the receiver gives up.
        if (size < 0) return -1;
        if (size == 0) break;
        ApplyDeviceMsg(msg);
        consumed += static_cast<size_t>(size);
    }
    return static_cast<long>(consumed);
}

void AndroidPlayControlStream::ApplyDeviceMsg(const DeviceMsg& msg) {
    if (msg.type != DEVICE_MSG_CLIPBOARD) return;
    IClipboardPort* clipboard = GetClipboardPort();
    std::string current;
    // An equal text is not set again: it would echo back to the phone as a change.
    if (clipboard->GetText(current) && current == msg.text) return;
    clipboard->SetText(msg.text);
}

}  // namespace Android
