#pragma once
// A simulated phone over real sockets: it connects its video, audio and (on
// the USB road) control connections to the PC in that order, as the scrcpy
// server does through the adb reverse tunnel (or, for the companion road, as
// the app does after its handshake), plays a scenario on them, reads and checks
// every control message, and can send device messages (clipboard and the like).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PhoneWire.h"
#include "support/Waits.h"

namespace phonepeer {

enum class Road { Usb, Companion };

enum class Scenario {
    Normal,               // headers, configuration, pictures and sound
    VideoCloseMidStream,  // the video connection closes after half the pictures
    AudioCloseMidStream,  // the audio connection closes after half the sound
    Rotation,             // half the pictures, then a new configuration and the other orientation
    LateHeaders,          // the stream headers come after headerDelayMs
    AudioDisabled,        // USB audio codec 0
    AudioUnknownCodec,    // USB audio codec the PC does not know
    AudioBadHeader,       // companion audio header not beginning with 's'
    AudioBadFormat,       // companion audio header with 0 channels
    VideoGarbageLength,   // a video packet header claiming about 4 GiB
    VideoOversized,       // a video packet of 16 MiB + 1
    AudioOversized,       // an audio packet of 1 MiB + 1
    ConfigChain,          // companion: configuration headers without end
};

// A blocking TCP connection to address:port (host order) with Nagle off, as
// the phone's side of the tunnel makes it; -1 when it cannot connect.
int ConnectTo(uint32_t address, uint16_t port);

const char* ScenarioName(Scenario s);
// False for an unknown name.
bool ParseScenario(const std::string& name, Scenario* out);

struct PeerOptions {
    Road road = Road::Usb;
    Scenario scenario = Scenario::Normal;
    std::string deviceName = "Tovanel Phone";
    uint32_t videoCodec = kCodecH264;  // named in the USB header; pictures are always H.264
    int width = 160;
    int height = 96;
    int videoFrames = 10;
    int audioPackets = 10;
    int audioRate = 48000;
    int audioChannels = 2;
    int samplesPerPacket = 960;
    // Pause between pictures and between sound packets; 0 sends as fast as the socket takes it.
    int frameIntervalMs = 0;
    int headerDelayMs = 3500;  // LateHeaders only
    // Close every connection when the media are sent; otherwise they stay open until Stop.
    bool closeWhenDone = false;
    // Sent on the control connection right after it is up.
    std::vector<Bytes> deviceMessages;
    // Rotation only: when set, the turned pictures wait until this file exists
    // (a test has seen the first orientation on the screen).
    std::string turnGateFile;
};

class DevicePeer {
public:
    explicit DevicePeer(PeerOptions options);
    ~DevicePeer();
    DevicePeer(const DevicePeer&) = delete;
    DevicePeer& operator=(const DevicePeer&) = delete;

    // Connects video, audio and (USB road) control to address:port (host
    // order; loopback by default), in that order. False when one fails.
    bool Connect(uint16_t port, uint32_t address = 0x7F000001);
    // Takes connections made elsewhere (the companion road's own handshake);
    // -1 for none. The peer closes them.
    void Adopt(int videoFd, int audioFd, int controlFd);
    // Plays the scenario on the connections' own threads.
    void Start();
    // Shuts every connection down and joins every thread. Idempotent.
    void Stop();

    // The waits below default to the tests' hang ceiling (support/Waits.h).
    // True once the scenario has written everything it meant to send.
    bool WaitMediaSent(int timeoutMs = testsupport::CeilingMs());
    // Waits until at least n control messages arrived (or the control connection ended).
    bool WaitControlMessages(size_t n, int timeoutMs = testsupport::CeilingMs());
    // Waits until the PC closed the control connection (or the peer did).
    bool WaitControlClosed(int timeoutMs = testsupport::CeilingMs());
    // Waits until the PC has closed (or shut down) the given media connection.
    bool WaitVideoClosedByPc(int timeoutMs = testsupport::CeilingMs());
    bool WaitAudioClosedByPc(int timeoutMs = testsupport::CeilingMs());

    std::vector<ControlMessage> ControlMessages();
    // The control connection met a type the protocol does not have and was closed.
    bool SawUnknownControlType();

    // Any thread: writes raw bytes on the control connection.
    bool SendDeviceMessage(const Bytes& bytes);

    // The pictures sent, in order (both orientations for Rotation).
    int FramesSent() const { return m_framesSent; }
    int AudioPacketsSent() const { return m_audioSent; }
    const PeerOptions& Options() const { return m_options; }

private:
    void VideoMain();
    void AudioMain();
    void ControlMain();
    bool SendVideoPictures(int first, int count, int width, int height, int counterBase, bool withConfig);
    void Finish(int& fd);
    bool Send(int fd, const Bytes& bytes);
    bool Sleep(int ms);
    // Until the turn gate file exists; false when the peer stops first.
    bool WaitTurnGate();
    void MarkDone();
    bool WaitClosedByPc(int fd, int timeoutMs);

    PeerOptions m_options;
    int m_videoFd = -1;
    int m_audioFd = -1;
    int m_controlFd = -1;
    std::thread m_videoThread;
    std::thread m_audioThread;
    std::thread m_controlThread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_framesSent{0};
    std::atomic<int> m_audioSent{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_streamsDone = 0;
    int m_streamsStarted = 0;
    bool m_controlEnded = false;
    bool m_unknownControlType = false;
    std::vector<ControlMessage> m_controlMessages;
    std::mutex m_controlSendMutex;
};

}  // namespace phonepeer
