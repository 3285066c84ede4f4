// The scrcpy server start: the fake adb checks what a real phone would refuse
// (a wrong command line, a missing or different server file, no tunnel) and
// then becomes the server, connecting to the PC through the tunnel's port.
//
// server.conf keys: connections (3; fewer connects only that many and then
// waits to be killed), exit_when_sent (1: the server ends once its media are
// out), frames, audio_packets, interval_ms, width, height, scenario, name,
// turn_gate (rotation: the turned pictures wait for this file in the state folder);
// the control messages the server read are logged in "control.log";
// mode=timed plays a timed stream instead (width, height, fps, seconds,
// distinct_frames, bitrate, preset, content=phone for a phone's screen
// instead of a moving texture) whose packet times are the send times in microseconds of
// the monotonic clock, for latency measurements.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "DevicePeer.h"
#include "FakeAdbState.h"
#include "PhoneWire.h"
#include "support/TestMedia.h"

namespace fakeadb {

namespace fs = std::filesystem;

namespace {

constexpr char kServerJar[] = "_data_local_tmp_scrcpy-server.jar";

int Fail(const std::string& message) {
    std::fprintf(stderr, "[server] ERROR: %s\n", message.c_str());
    return 1;
}

bool IsHex8(const std::string& s) {
    if (s.size() != 8) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsNumber(const std::string& s, bool allowMinus) {
    size_t i = allowMinus && !s.empty() && s[0] == '-' ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The command line as the 2.7 server parses it. Empty when fine, else the reason.
std::string CheckArguments(const std::vector<std::string>& a, std::string* scid) {
    const std::vector<std::string> fixed = {"CLASSPATH=/data/local/tmp/scrcpy-server.jar", "app_process", "/",
                                            "com.genymobile.scrcpy.Server"};
    if (a.size() < fixed.size() + 3) return "command line too short";
    for (size_t i = 0; i < fixed.size(); ++i)
        if (a[i] != fixed[i]) return "unexpected argument " + a[i] + " at " + std::to_string(i);
    if (a[4] != "2.7") return "The server version (2.7) does not match the client (" + a[4] + ")";
    if (a[5].rfind("scid=", 0) != 0 || !IsHex8(a[5].substr(5))) return "bad scid " + a[5];
    *scid = a[5].substr(5);
    const std::string level = a[6].rfind("log_level=", 0) == 0 ? a[6].substr(10) : "";
    if (level != "verbose" && level != "debug" && level != "info" && level != "warn" && level != "error")
        return "bad log level " + a[6];
    // The options the program may send, in the order it sends them.
    const std::vector<std::string> order = {"video_bit_rate", "max_size", "lock_video_orientation", "crop",
                                            "control", "display_id", "stay_awake", "video_codec_options",
                                            "video_codec", "audio_codec"};
    long last = -1;
    bool stayAwake = false, rawAudio = false;
    for (size_t i = 7; i < a.size(); ++i) {
        const size_t eq = a[i].find('=');
        if (eq == std::string::npos || eq + 1 == a[i].size()) return "bad option " + a[i];
        const std::string key = a[i].substr(0, eq), value = a[i].substr(eq + 1);
        long index = -1;
        for (size_t k = 0; k < order.size(); ++k)
            if (order[k] == key) index = static_cast<long>(k);
        if (index < 0) return "unknown option " + key;
        if (index <= last) return "option out of order or repeated: " + key;
        last = index;
        if ((key == "video_bit_rate" || key == "max_size" || key == "display_id") && !IsNumber(value, false))
            return "bad number " + a[i];
        if (key == "lock_video_orientation" && !IsNumber(value, true)) return "bad orientation " + a[i];
        if (key == "control" && value != "false") return "control is only sent as false";
        if (key == "stay_awake") stayAwake = value == "true";
        if (key == "audio_codec") rawAudio = value == "raw";
    }
    if (!stayAwake) return "stay_awake=true missing";
    if (!rawAudio || a.back() != "audio_codec=raw") return "audio_codec=raw must come last";
    return {};
}

int ConnectTo(uint16_t port) { return phonepeer::ConnectTo(INADDR_LOOPBACK, port); }

bool SendAll(int fd, const phonepeer::Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

int IntOf(const std::map<std::string, std::string>& conf, const std::string& key, int fallback) {
    const auto it = conf.find(key);
    return it == conf.end() ? fallback : std::atoi(it->second.c_str());
}

uint64_t MonotonicMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A phone streaming in real time: fps pictures a second for the given
// seconds (a few distinct pictures encoded once and sent over and over),
// 20 ms sound packets, control messages read and dropped.
int RunTimed(uint16_t port, const std::map<std::string, std::string>& conf) {
    const int width = IntOf(conf, "width", 1080), height = IntOf(conf, "height", 2400);
    const int fps = std::max(1, IntOf(conf, "fps", 60)), seconds = IntOf(conf, "seconds", 20);
    testmedia::H264Options o;
    o.width = width;
    o.height = height;
    o.fps = fps;
    o.frames = std::max(1, IntOf(conf, "distinct_frames", 120));
    o.gop = o.frames;
    o.bitRate = IntOf(conf, "bitrate", 8000000);
    const auto preset = conf.find("preset");
    if (preset != conf.end()) o.preset = preset->second;
    const auto content = conf.find("content");
    if (content != conf.end() && content->second == "phone") o.content = testmedia::PictureContent::PhoneScreen;
    const testmedia::EncodedVideo video = testmedia::MakeH264(o);

    const int videoFd = ConnectTo(port), audioFd = ConnectTo(port), controlFd = ConnectTo(port);
    if (videoFd < 0 || audioFd < 0 || controlFd < 0) return Fail("Could not connect to socket");
    SendAll(videoFd, phonepeer::ScrcpyVideoHeader("Timed Phone", phonepeer::kCodecH264, static_cast<uint32_t>(width),
                                                  static_cast<uint32_t>(height)));
    SendAll(audioFd, phonepeer::ScrcpyAudioHeader(phonepeer::kCodecRaw));

    std::atomic<bool> done{false};
    std::thread control([&] {
        char buffer[4096];
        while (recv(controlFd, buffer, sizeof(buffer), 0) > 0) {
        }
        done = true;
    });
    std::thread audio([&] {
        const phonepeer::Bytes pcm(960 * 2 * 2, 0);
        auto next = std::chrono::steady_clock::now();
        while (!done) {
            if (!SendAll(audioFd, phonepeer::Packet(MonotonicMicros(), pcm))) break;
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
        }
    });

    const auto interval = std::chrono::microseconds(1000000 / fps);
    const auto start = std::chrono::steady_clock::now();
    const long total = static_cast<long>(fps) * seconds;
    for (long k = 0; k < total && !done; ++k) {
        std::this_thread::sleep_until(start + interval * k);
        const size_t i = static_cast<size_t>(k % static_cast<long>(video.accessUnits.size()));
        phonepeer::Bytes config, picture;
        phonepeer::SplitParameterSets(video.accessUnits[i], &config, &picture);
        if (!config.empty() && !SendAll(videoFd, phonepeer::Packet(phonepeer::kPacketConfig, config))) break;
        const uint64_t flags = video.keyFrames[i] ? phonepeer::kPacketKeyFrame : 0;
        if (!SendAll(videoFd, phonepeer::Packet(MonotonicMicros() | flags, picture))) break;
    }
    done = true;
    for (int fd : {videoFd, audioFd, controlFd}) shutdown(fd, SHUT_RDWR);
    audio.join();
    control.join();
    for (int fd : {videoFd, audioFd, controlFd}) close(fd);
    return 0;
}

}  // namespace

int RunServer(const State& state, const std::string& serial, const std::vector<std::string>& shellArgs) {
    std::string scid;
    const std::string problem = CheckArguments(shellArgs, &scid);
    if (!problem.empty()) return Fail(problem);
    bool exists = false;
    const std::string expectedArgs = state.ReadFile("server.args", &exists);
    if (exists) {
        std::string actual;
        for (const std::string& a : shellArgs) actual += a + "\n";
        if (actual != expectedArgs) return Fail("arguments differ from server.args:\n" + actual);
    }
    const std::string pushed = state.ReadFile(fs::path("pushed") / serial / kServerJar, &exists);
    if (!exists)
        return Fail("Could not find or load main class com.genymobile.scrcpy.Server (nothing at "
                    "/data/local/tmp/scrcpy-server.jar)");
    const std::string expected = state.ReadFile("server.expected", &exists);
    if (exists && pushed != expected) return Fail("the pushed server differs from the expected one");

    uint16_t port = 0;
    for (const Reverse& r : state.Reverses())
        if (r.serial == serial && r.remote == "localabstract:scrcpy_" + scid)
            port = static_cast<uint16_t>(std::atoi(r.local.c_str() + 4));
    if (port == 0) return Fail("Could not connect to socket: no tunnel for scrcpy_" + scid);
    state.AppendFile("server.pid", std::to_string(getpid()) + "\n");

    const auto conf = state.ServerConf();
    const auto mode = conf.find("mode");
    if (mode != conf.end() && mode->second == "timed") return RunTimed(port, conf);

    const int connections = IntOf(conf, "connections", 3);
    if (connections < 3) {
        std::vector<int> fds;
        for (int i = 0; i < connections; ++i) fds.push_back(ConnectTo(port));
        for (;;) pause();  // a server stuck before its control connection
    }

    phonepeer::PeerOptions o;
    o.videoFrames = IntOf(conf, "frames", o.videoFrames);
    o.audioPackets = IntOf(conf, "audio_packets", o.audioPackets);
    o.frameIntervalMs = IntOf(conf, "interval_ms", o.frameIntervalMs);
    o.width = IntOf(conf, "width", o.width);
    o.height = IntOf(conf, "height", o.height);
    if (conf.count("name")) o.deviceName = conf.at("name");
    if (conf.count("turn_gate")) o.turnGateFile = (state.Folder() / conf.at("turn_gate")).string();
    if (conf.count("scenario") && !phonepeer::ParseScenario(conf.at("scenario"), &o.scenario))
        return Fail("unknown scenario " + conf.at("scenario"));
    phonepeer::DevicePeer peer(o);
    if (!peer.Connect(port)) return Fail("Could not connect to socket");
    peer.Start();
    if (IntOf(conf, "exit_when_sent", 0) == 1) {
        peer.WaitMediaSent(60000);
        peer.Stop();
        return 0;  // the server ends by itself
    }
    // As the real server: it runs until the PC closes the control connection.
    // Every control message it read goes to "control.log" (hex, one a line),
    // so that tests see what the PC's input sent.
    size_t logged = 0;
    const auto logControl = [&] {
        const auto messages = peer.ControlMessages();
        for (; logged < messages.size(); ++logged)
            state.AppendFile("control.log", phonepeer::Hex(messages[logged].bytes) + "\n");
    };
    while (!peer.WaitControlClosed(200)) logControl();
    logControl();
    peer.Stop();
    return 0;
}

}  // namespace fakeadb
