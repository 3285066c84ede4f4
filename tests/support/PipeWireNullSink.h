#pragma once
// A private PipeWire sound server for tests of SDL's PipeWire driver: its own
// runtime folder, session bus and configuration, a null sink as the default
// output and WirePlumber to link streams to it. Nothing reaches a real sound
// device. Stopped by the destructor.
#include <string>
#include <vector>

#include "platform/ProcessSpawn.h"
#include "support/TempDir.h"

namespace testsupport {

class PipeWireNullSink {
public:
    PipeWireNullSink();
    ~PipeWireNullSink();
    PipeWireNullSink(const PipeWireNullSink&) = delete;
    PipeWireNullSink& operator=(const PipeWireNullSink&) = delete;

    // False when the server is not installed or did not come up; Error() says why.
    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    // What a program needs to play on this server (NAME=value).
    std::vector<std::string> Environment() const;

private:
    std::vector<std::string> Env(std::vector<std::string> argv) const;
    bool Start(platform::SpawnedProcess& process, const std::vector<std::string>& argv);

    TempDir m_dir{"tovanel-pipewire"};
    platform::SpawnedProcess m_bus;
    platform::SpawnedProcess m_server;
    platform::SpawnedProcess m_sessionManager;
    bool m_ok = false;
    std::string m_error;
};

}  // namespace testsupport
