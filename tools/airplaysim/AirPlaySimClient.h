#pragma once
// A client of the AirPlay stand-in's control socket (see
// ios/airplaylib/SimControlServer.h for the requests). One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

class AirPlaySimClient {
public:
    AirPlaySimClient() = default;
    ~AirPlaySimClient() { Close(); }
    AirPlaySimClient(const AirPlaySimClient&) = delete;
    AirPlaySimClient& operator=(const AirPlaySimClient&) = delete;

    // The socket a library with this control name listens on.
    static std::string SocketPath(const std::string& name);
    // Connects, retrying until the socket answers or waitMs has passed.
    bool Open(const std::string& path, int waitMs);
    void Close();

    // One request line (without "\n") and an optional payload; the reply line
    // without "\n", empty when the connection failed.
    std::string Request(const std::string& line, const std::vector<uint8_t>& payload = {});
    // "ok <value>" -> value; false for any other reply.
    bool RequestValue(const std::string& line, std::string& value);

    int Connect(const std::string& key, const std::string& name);
    bool VideoSize(int id, int width, int height);
    bool Video(int id, int64_t pts, const std::vector<uint8_t>& accessUnit);
    bool Flush(int id);
    bool Stop(int id);
    std::string State(int id);

private:
    int m_fd = -1;
    std::string m_buffer;
};
