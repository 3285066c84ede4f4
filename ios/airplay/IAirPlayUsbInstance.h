#pragma once
// What the capture library calls on the program during one USB capture
// (inside the blocking capture call). The slot order is the library's binary
// interface: never reorder, insert or remove a slot. Calls may come from the
// capturing thread or from threads of the library; data is valid only during
// the call.
#include <cstdint>

class IAirPlayUsbInstance {
public:
    virtual void OnVideoSize(int width, int height) = 0;
    // H.264 Annex-B; parameter sets travel inside the stream.
    virtual void OnVideoData(const uint8_t* data, int length) = 0;
    // The sound is always signed 16-bit little-endian PCM.
    virtual void OnAudioFormat(int channels, int, int sampleRate) = 0;
    virtual void OnAudioData(const uint8_t* data, int length) = 0;
    // true asks the library to end the capture and return.
    virtual bool IsStopped() = 0;
    virtual void OnProgress(int percent, int) = 0;
    virtual void OnNoOp(int) = 0;
    // Start (true) or stop the program's usbmuxd.
    virtual void OnUsbMuxd(bool start) = 0;

protected:
    ~IAirPlayUsbInstance() = default;
};
