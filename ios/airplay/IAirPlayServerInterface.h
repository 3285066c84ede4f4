#pragma once
// What the AirPlay library calls on the program for the receiver's sessions.
// The slot order is the library's binary interface: never reorder, insert or
// remove a slot. The library calls on threads of its own, possibly several at
// once; pointed-to data is valid only during the call. Bare int arguments
// carry nothing the program uses.
#include <cstdint>

class IAirPlayServerInterface {
public:
    // 0 accepts the phone, 1 refuses it.
    virtual int OnConnectQuery(int connectionId, const char* phoneKey, int length) = 0;
    virtual void OnSessionStart(int id, const char* deviceNameUtf8) = 0;
    // Nothing follows for that id.
    virtual void OnSessionEnd(int id) = 0;
    virtual void OnVideoSize(int id, float, float, float width, float height) = 0;
    // H.264 Annex-B; parameter sets travel inside the stream.
    virtual void OnVideoData(int id, const uint8_t* data, int length, int, int64_t pts) = 0;
    virtual void OnNoOp1(int id) = 0;
    // type: 0 AAC-ELD, 1 AAC-LC, 2 ALAC, anything else 16-bit PCM.
    virtual void OnAudioFormat(int id, int, int channels, int sampleRate, int type) = 0;
    virtual void OnAudioData(int id, const uint8_t* data, int length, int64_t pts) = 0;
    virtual void OnVolume(int id, int percent) = 0;
    virtual void OnNoOp2(int id, int, int) = 0;
    // A still picture (PNG or JPEG) in place of the video.
    virtual void OnPhotoData(int id, const uint8_t* data, int length) = 0;
    virtual void OnNoOp3(int id, int, int, int) = 0;
    virtual void OnNoOp4(int id) = 0;
    virtual void OnAudioEnd(int id) = 0;

protected:
    // The library never deletes the program's object.
    ~IAirPlayServerInterface() = default;
};
