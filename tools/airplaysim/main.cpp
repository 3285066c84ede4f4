// airplaysim --socket NAME [--key KEY] [--name NAME] [--size WxH] [--frames N] [--fps F]
// Brings a simulated iPhone to a program whose AirPlay stand-in listens on the
// control socket NAME (TOVANEL_AIRPLAY_SIM_CONTROL=NAME): waits for the
// receiver to run, connects the phone, prints "connected <id>", then mirrors
// N pictures (default 60) of a test pattern with a frame counter at F per
// second (default 15), the last one held, until its standard input closes;
// then the phone stops mirroring. When the program ends the session first
// (its mirror frame was closed) it prints "ended". Exit status 0, or 1 when
// the phone could not connect.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "AirPlaySimClient.h"
#include "support/TestMedia.h"

int main(int argc, char** argv) {
    std::string socketName, key = "iphone", name = "iPhone";
    int width = 360, height = 640, frames = 60, fps = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--socket") socketName = v;
        else if (a == "--key") key = v;
        else if (a == "--name") name = v;
        else if (a == "--size") std::sscanf(v.c_str(), "%dx%d", &width, &height);
        else if (a == "--frames") frames = std::atoi(v.c_str());
        else if (a == "--fps") fps = std::max(1, std::atoi(v.c_str()));
    }
    if (socketName.empty() || frames < 1) {
        std::fprintf(stderr, "usage: airplaysim --socket NAME [--key K] [--name N] [--size WxH] [--frames N] [--fps F]\n");
        return 2;
    }
    AirPlaySimClient client;
    if (!client.Open(AirPlaySimClient::SocketPath(socketName), 60000)) {
        std::fprintf(stderr, "airplaysim: no control socket %s\n", socketName.c_str());
        return 1;
    }
    // The program starts its receiver a little after its library is loaded.
    std::string running;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (client.RequestValue("running", running) && running != "1" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int id = client.Connect(key, name);
    if (id <= 0) {
        std::fprintf(stderr, "airplaysim: the phone was not admitted (%d)\n", id);
        return 1;
    }
    std::printf("connected %d\n", id);
    std::fflush(stdout);

    testmedia::H264Options options;
    options.width = width;
    options.height = height;
    options.frames = frames;
    const testmedia::EncodedVideo video = testmedia::MakeH264(options);
    client.VideoSize(id, width, height);
    for (size_t i = 0; i < video.accessUnits.size(); ++i) {
        if (!client.Video(id, static_cast<int64_t>(i) * 1000000 / fps, video.accessUnits[i])) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / fps));
    }
    client.Flush(id);
    std::printf("sent %zu\n", video.accessUnits.size());
    std::fflush(stdout);
    // The control socket tells nothing by itself: the session's state is
    // asked between looks at the standard input.
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) {
            char buf[256];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
            continue;
        }
        const std::string state = client.State(id);
        if (state == "ended") {
            std::printf("ended\n");
            std::fflush(stdout);
            return 0;
        }
        if (state.empty()) break;  // the program has gone
    }
    client.Stop(id);
    return 0;
}
