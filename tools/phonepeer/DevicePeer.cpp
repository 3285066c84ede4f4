/*
 * Plays the phone's end of a mirroring session over TCP: one thread sends video, one sends sound
 * and one reads control messages. Connect or Adopt sets the descriptors, Start launches a thread
 * for each open one, and Stop ends and closes them all. The chosen scenario decides where the
 * media threads depart from a normal stream. Counters and received messages are shared under
 * m_mutex, and m_changed wakes the Wait methods as well as a sleeping sender. The descriptors stay
 * open until Stop, even when a thread has already shut its connection down.
 */
#include "DevicePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "support/TestMedia.h"

namespace phonepeer {

namespace {

struct ScenarioNameEntry {
    Scenario scenario;
    const char* name;
};

// Read in both directions, by ScenarioName and ParseScenario. A scenario without an entry here is
// shown as "?" and cannot be chosen by name.
constexpr ScenarioNameEntry kScenarioNames[] = {
    {Scenario::Normal, "normal"},
    {Scenario::VideoCloseMidStream, "video-close"},
    {Scenario::AudioCloseMidStream, "audio-close"},
    {Scenario::Rotation, "rotation"},
    {Scenario::LateHeaders, "late-headers"},
    {Scenario::AudioDisabled, "audio-disabled"},
    {Scenario::AudioUnknownCodec, "audio-unknown"},
    {Scenario::AudioBadHeader, "audio-bad-header"},
    {Scenario::AudioBadFormat, "audio-bad-format"},
    {Scenario::VideoGarbageLength, "video-garbage-length"},
    {Scenario::VideoOversized, "video-oversized"},
    {Scenario::AudioOversized, "audio-oversized"},
    {Scenario::ConfigChain, "config-chain"},
};


// Timestamp of a picture in microseconds, at about 60 pictures a second: picture 3 gets 49998. It
// depends on the index alone, not on frameIntervalMs, which only paces the sending.
uint64_t PtsOf(int index) { return static_cast<uint64_t>(index) * 16666; }

}  // namespace

// Takes address and port in host byte order and converts both. Returns a connected descriptor that
// the caller must close, or -1.
int ConnectTo(uint32_t address, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    // Without this, TCP may hold small packets back to merge them, which would blur the pacing of
    // the streams.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

const char* ScenarioName(Scenario s) {
    for (const auto& e : kScenarioNames)
        if (e.scenario == s) return e.name;
    return "?";
}

// Leaves *out untouched when the name is unknown.
bool ParseScenario(const std::string& name, Scenario* out) {
    for (const auto& e : kScenarioNames) {
        if (name == e.name) {
            *out = e.scenario;
            return true;
        }
    }
    return false;
}

DevicePeer::DevicePeer(PeerOptions options) : m_options(std::move(options)) {}

// The threads must be joined before their members go, since destroying a joinable std::thread ends
// the program.
DevicePeer::~DevicePeer() { Stop(); }

// Connects in a fixed order: video, audio, then control, the last only on the Usb road. After a
// failure the connections already made stay in the members until Stop closes them.
bool DevicePeer::Connect(uint16_t port, uint32_t address) {
    m_videoFd = ConnectTo(address, port);
    if (m_videoFd < 0) return false;
    m_audioFd = ConnectTo(address, port);
    if (m_audioFd < 0) return false;
    if (m_options.road == Road::Usb) {
        m_controlFd = ConnectTo(address, port);
        if (m_controlFd < 0) return false;
    }
    return true;
}

// Hands over connections made elsewhere; from here on Stop closes them. A negative descriptor
// means that the stream is absent, and Start then launches no thread for it.
void DevicePeer::Adopt(int videoFd, int audioFd, int controlFd) {
    m_videoFd = videoFd;
    m_audioFd = audioFd;
    m_controlFd = controlFd;
}

// Needs the descriptors in place. The counters are set before any thread exists, as a thread that
// finishes at once would otherwise have its MarkDone overwritten.
void DevicePeer::Start() {
    m_stop = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streamsStarted = (m_videoFd >= 0) + (m_audioFd >= 0);
        m_streamsDone = 0;
        // Without a control connection the control side counts as ended from the start, so waits
        // on it return at once instead of running into their timeout.
        m_controlEnded = m_controlFd < 0;
    }
    if (m_videoFd >= 0) m_videoThread = std::thread([this] { VideoMain(); });
    if (m_audioFd >= 0) m_audioThread = std::thread([this] { AudioMain(); });
    if (m_controlFd >= 0) m_controlThread = std::thread([this] { ControlMain(); });
}

// May be called again: by then the descriptors are -1 and the threads are no longer joinable, so
// nothing is left to do.
void DevicePeer::Stop() {
    m_stop = true;
    m_changed.notify_all();
    // Shut down first: that wakes every thread blocked on its connection; the
    // descriptors are closed only after the joins, so no number is reused
    // while a thread still holds it.
    for (int fd : {m_videoFd, m_audioFd, m_controlFd})
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    for (std::thread* t : {&m_videoThread, &m_audioThread, &m_controlThread})
        if (t->joinable()) t->join();
    for (int* fd : {&m_videoFd, &m_audioFd, &m_controlFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Repeats until all bytes are out, since send may take only part of them. MSG_NOSIGNAL turns a
// connection closed by the other end into a false result instead of a SIGPIPE that would end the
// process.
bool DevicePeer::Send(int fd, const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Returns true after the full time and false once Stop was called. The wait checks m_stop, so a
// notification meant for other waiters does not shorten it. Zero or less only checks for the stop.
bool DevicePeer::Sleep(int ms) {
    if (ms <= 0) return !m_stop;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
    return !m_stop;
}

// Holds the turn back until the gate file exists, looking every 10 ms. An empty path means no
// gate; false means that Stop came first.
bool DevicePeer::WaitTurnGate() {
    if (m_options.turnGateFile.empty()) return true;
    std::error_code ec;
    while (!std::filesystem::exists(m_options.turnGateFile, ec))
        if (!Sleep(10)) return false;
    return true;
}

// Only shuts the connection down. The descriptor stays valid for the closing check of
// WaitClosedByPc and is closed in Stop.
void DevicePeer::Finish(int& fd) {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

// Each media thread calls this once on every way out, failures included; a missed call would leave
// WaitMediaSent waiting until its timeout.
void DevicePeer::MarkDone() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_streamsDone;
    }
    m_changed.notify_all();
}

// Encodes the whole run first, then sends one picture per interval. The timestamps count on from
// first, while counterBase sets the first counter handed to the encoder. Returns false on a stop
// or a failed send.
bool DevicePeer::SendVideoPictures(int first, int count, int width, int height, int counterBase, bool withConfig) {
    testmedia::H264Options o;
    o.width = width;
    o.height = height;
    o.frames = count;
    o.firstCounter = counterBase;
    const testmedia::EncodedVideo video = testmedia::MakeH264(o);
    const bool usb = m_options.road == Road::Usb;
    for (int i = 0; i < count; ++i) {
        if (!Sleep(i == 0 ? 0 : m_options.frameIntervalMs)) return false;
        Bytes config, picture;
        SplitParameterSets(video.accessUnits[static_cast<size_t>(i)], &config, &picture);
        const uint64_t pts = PtsOf(first + i);
        Bytes out;
        // Parameter sets travel in their own packet, except that withConfig false leaves those of
        // the first picture in front of its data.
        if (!config.empty() && (withConfig || i > 0)) {
            // The phone's encoder hands its parameter sets out in a packet of their own.
            const Bytes cfg = Packet(usb ? kPacketConfig : kCompanionConfig, config);
            out.insert(out.end(), cfg.begin(), cfg.end());
        } else if (!config.empty()) {
            picture.insert(picture.begin(), config.begin(), config.end());
        }
        // Only the Usb road marks key frames in the timestamp field; the other road sends the
        // plain timestamp.
        const uint64_t flags = usb && video.keyFrames[static_cast<size_t>(i)] ? kPacketKeyFrame : 0;
        const Bytes pkt = Packet(pts | flags, picture);
        out.insert(out.end(), pkt.begin(), pkt.end());
        if (!Send(m_videoFd, out)) return false;
        ++m_framesSent;
    }
    return true;
}

void DevicePeer::VideoMain() {
    const PeerOptions& o = m_options;
    const bool usb = o.road == Road::Usb;
    if (o.scenario == Scenario::LateHeaders && !Sleep(o.headerDelayMs)) return MarkDone();
    const Bytes header = usb ? ScrcpyVideoHeader(o.deviceName, o.videoCodec, static_cast<uint32_t>(o.width),
                                                 static_cast<uint32_t>(o.height))
                             : CompanionVideoHeader(o.deviceName, static_cast<uint16_t>(o.width),
                                                    static_cast<uint16_t>(o.height));
    if (!Send(m_videoFd, header)) return MarkDone();

    // Rounds down: of 25 pictures, 12 belong to the first half and a rotation sends the other 13
    // after the turn.
    const int half = o.videoFrames / 2;
    bool ok = true;
    switch (o.scenario) {
    case Scenario::VideoCloseMidStream:
        ok = SendVideoPictures(0, half, o.width, o.height, 0, true);
        Finish(m_videoFd);
        return MarkDone();
    // The second run continues the timestamps at picture half but starts its counters at 1000, so
    // its pictures can be told from those before the turn.
    case Scenario::Rotation:
        // A rotated phone restarts its encoder: new parameter sets, swapped size.
        ok = SendVideoPictures(0, half, o.width, o.height, 0, true) && WaitTurnGate() &&
             SendVideoPictures(half, o.videoFrames - half, o.height, o.width, 1000, true);
        break;
    case Scenario::VideoGarbageLength:
    case Scenario::VideoOversized: {
        ok = SendVideoPictures(0, 2, o.width, o.height, 0, true);
        // The header announces 16777217 or 4294967280 bytes, yet only 4096 follow.
        const uint32_t size = o.scenario == Scenario::VideoOversized ? (16u << 20) + 1 : 0xFFFFFFF0u;
        ok = ok && Send(m_videoFd, PacketHeader(PtsOf(2), size)) && Send(m_videoFd, Bytes(4096, 0xA5));
        break;
    }
    case Scenario::ConfigChain:
        ok = SendVideoPictures(0, 2, o.width, o.height, 0, true);
        // Configuration packets follow one another with no picture between them; the run ends
        // early on a stop or a failed send.
        for (int i = 0; ok && i < 1000 && !m_stop; ++i) ok = Send(m_videoFd, Packet(kCompanionConfig, Bytes(16, 0)));
        break;
    default:
        ok = SendVideoPictures(0, o.videoFrames, o.width, o.height, 0, true);
        break;
    }
    (void)ok;
    // Otherwise the connection stays open and silent until Stop.
    if (o.closeWhenDone) Finish(m_videoFd);
    MarkDone();
}

void DevicePeer::AudioMain() {
    const PeerOptions& o = m_options;
    const bool usb = o.road == Road::Usb;
    if (o.scenario == Scenario::LateHeaders && !Sleep(o.headerDelayMs)) return MarkDone();
    Bytes header;
    if (usb) {
        uint32_t codec = kCodecRaw;
        if (o.scenario == Scenario::AudioDisabled) codec = 0;
        if (o.scenario == Scenario::AudioUnknownCodec) codec = 0x78797A77;  // "xyzw"
        header = ScrcpyAudioHeader(codec);
    } else {
        const uint8_t magic = o.scenario == Scenario::AudioBadHeader ? 'x' : 's';
        const uint8_t channels = o.scenario == Scenario::AudioBadFormat ? 0 : static_cast<uint8_t>(o.audioChannels);
        header = CompanionAudioHeader(static_cast<uint64_t>(o.audioRate), channels, magic);
    }
    if (!Send(m_audioFd, header)) return MarkDone();
    if (usb && (o.scenario == Scenario::AudioDisabled || o.scenario == Scenario::AudioUnknownCodec)) {
        // A phone without usable sound sends nothing more on this connection.
        return MarkDone();
    }
    int packets = o.audioPackets;
    // Both scenarios break off halfway: 9 packets become 4.
    if (o.scenario == Scenario::AudioCloseMidStream || o.scenario == Scenario::AudioOversized) packets /= 2;
    const auto tone = testmedia::Sine(440.0, o.audioRate);
    for (int i = 0; i < packets; ++i) {
        if (!Sleep(i == 0 ? 0 : o.frameIntervalMs)) return MarkDone();
        // One tone across packets: sample numbers continue from packet to packet.
        const int first = i * o.samplesPerPacket;
        const Bytes pcm = testmedia::MakePcmS16(o.audioRate, o.audioChannels, o.samplesPerPacket,
                                                [&](int ch, int s) { return tone(ch, first + s); });
        // Microseconds from the sample number: at 48000 Hz with 960 samples a packet, packet 3
        // starts at sample 2880 and gets 60000. The 64-bit product comes before the division, so
        // no precision is lost early.
        const uint64_t pts = static_cast<uint64_t>(first) * 1000000 / static_cast<uint64_t>(o.audioRate);
        if (!Send(m_audioFd, Packet(pts, pcm))) return MarkDone();
        ++m_audioSent;
    }
    if (o.scenario == Scenario::AudioOversized) {
        // Announces 1048577 bytes and sends 4096 of them.
        Send(m_audioFd, PacketHeader(0, (1u << 20) + 1));
        Send(m_audioFd, Bytes(4096, 0));
    }
    if (o.scenario == Scenario::AudioCloseMidStream || o.closeWhenDone) Finish(m_audioFd);
    MarkDone();
}

// Sends the prepared device messages, then cuts the received bytes into messages until the
// connection ends or a type is unknown.
void DevicePeer::ControlMain() {
    for (const Bytes& msg : m_options.deviceMessages) SendDeviceMessage(msg);
    Bytes buffer;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = recv(m_controlFd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buffer.insert(buffer.end(), chunk, chunk + n);
        size_t used = 0;
        bool unknown = false;
        std::vector<ControlMessage> parsed;
        for (;;) {
            // A positive size is a whole message, 0 means that more bytes are needed, and a
            // negative value means that the stream cannot be framed.
            const long size = ControlMessageSize(buffer.data() + used, buffer.size() - used);
            if (size < 0) {
                unknown = true;
                break;
            }
            if (size == 0) break;
            ControlMessage m;
            m.type = buffer[used];
            m.bytes.assign(buffer.begin() + static_cast<long>(used), buffer.begin() + static_cast<long>(used) + size);
            parsed.push_back(std::move(m));
            used += static_cast<size_t>(size);
        }
        // An incomplete message stays in front for the next read: with 12 bytes buffered and a
        // 10-byte message taken, 2 remain.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(used));
        {
            // Messages framed before an unknown type are still stored. Parsing is done by now, so
            // the lock is held only briefly.
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& m : parsed) m_controlMessages.push_back(std::move(m));
            m_unknownControlType = unknown;
        }
        m_changed.notify_all();
        if (unknown) {
            // The phone's server gives up on a stream it cannot frame any more.
            shutdown(m_controlFd, SHUT_RDWR);
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every way out of the loop leads here, which frees waiters whose messages will no longer
        // come.
        m_controlEnded = true;
    }
    m_changed.notify_all();
}

bool DevicePeer::SendDeviceMessage(const Bytes& bytes) {
    if (m_controlFd < 0) return false;
    // Keeps messages whole when ControlMain and another caller send at the same time. It is a
    // separate mutex, so a blocked send does not hold up the Wait methods.
    std::lock_guard<std::mutex> lock(m_controlSendMutex);
    return Send(m_controlFd, bytes);
}

// True means that the media threads have finished, not that every send worked. Without media
// connections it is true at once.
bool DevicePeer::WaitMediaSent(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_streamsDone >= m_streamsStarted; });
}

bool DevicePeer::WaitControlMessages(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An ended control connection stops the wait early, so the count is checked again for the
    // result.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_controlMessages.size() >= n || m_controlEnded; });
    return m_controlMessages.size() >= n;
}

// Also true when this side gave up on an unknown message type.
bool DevicePeer::WaitControlClosed(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_controlEnded; });
}

bool DevicePeer::WaitClosedByPc(int fd, int timeoutMs) {
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        // The remaining time is worked out anew each round and kept at 0 or more, since poll takes
        // a negative timeout as waiting forever.
        const int r = poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
        if (r > 0) {
            if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
            char c;
            // Peeks, so waiting data is not consumed; 0 means that the other end has closed.
            const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0) return true;
        }
        if (r == 0 || left.count() <= 0) return false;
    }
}

bool DevicePeer::WaitVideoClosedByPc(int timeoutMs) { return WaitClosedByPc(m_videoFd, timeoutMs); }

bool DevicePeer::WaitAudioClosedByPc(int timeoutMs) { return WaitClosedByPc(m_audioFd, timeoutMs); }

// Returns a copy, which the caller can read without the lock while ControlMain adds more.
std::vector<ControlMessage> DevicePeer::ControlMessages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controlMessages;
}

bool DevicePeer::SawUnknownControlType() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_unknownControlType;
}

}  // namespace phonepeer
