#pragma once
// A private PulseAudio sound server for tests that must hear what the program
// plays: its own runtime folder and socket, one null sink as the default
// output, and a recorder on that sink's monitor. Nothing reaches a real sound
// device. Stopped by the destructor.
#include <string>
#include <vector>

#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"

namespace testsupport {

class PulseNullSink {
public:
    PulseNullSink();
    ~PulseNullSink();
    PulseNullSink(const PulseNullSink&) = delete;
    PulseNullSink& operator=(const PulseNullSink&) = delete;

    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    // What a program needs to play on this server (NAME=value).
    std::vector<std::string> Environment() const;
    // Starts recording the null sink's monitor (raw s16le stereo 44.1 kHz).
    bool StartRecording();
    // The loudest sample recorded so far, 0..1 (0 while nothing was heard).
    double RecordedPeak() const;
    // One line per stream playing now: its application.name and media.name.
    std::vector<std::string> SinkInputs() const;

private:
    std::string Socket() const { return m_dir.str() + "/native"; }
    std::vector<std::string> Client(std::vector<std::string> argv) const;

    TempDir m_dir{"tovanel-pulse"};
    platform::SpawnedProcess m_server;
    platform::SpawnedProcess m_recorder;
    int m_recordFd = -1;
    bool m_ok = false;
    std::string m_error;
};

}  // namespace testsupport
