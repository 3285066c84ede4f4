#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/FrameSinkBase.h"
#include "media/ring/FrameRingBuffer.h"

// Plays a stream's decoded sound through an SDL audio device. Frames are
// queued (never waiting) and SDL's audio thread pulls them through the
// callback, converting them to the device format and mixing them at the set
// volume. Latency stays bounded: whenever more than a third of a second is
// queued, the queue is dropped.
//
// Open, Close and PushFrame: the audio stream's receive thread. SetVolume: any
// thread. The callback: SDL's audio thread, which alone touches the resampler,
// source format, conversion buffer and current chunk while the device is open.
class FrameSinkAudioPlayer : public FrameSinkBase {
public:
    // Sound waiting longer than this is dropped.
    static constexpr int64_t kMaxQueuedUs = 333333;

    FrameSinkAudioPlayer();
    ~FrameSinkAudioPlayer() override;
    FrameSinkAudioPlayer(const FrameSinkAudioPlayer&) = delete;
    FrameSinkAudioPlayer& operator=(const FrameSinkAudioPlayer&) = delete;

    // Opens a device of its own for the decoder's rate and channel count.
    // Always true: a device that cannot be opened is reported to the main
    // window with UM_AUDIO_INIT_FAILED and the player stays silent.
    bool Open(AVCodecContext* ctx) override;
    void Close() override;
    // Queues a new reference to the frame; a full queue drops it (one note
    // for each run of drops), and without a device it is dropped quietly.
    // Always true.
    bool PushFrame(AVFrame* frame) override;
    // Percent; 100 plays at full level. Applies from the next callback.
    void SetVolume(int percent);

    // Receive thread: whether a device is open and the format SDL gave it.
    bool IsPlaying() const { return m_device != 0; }
    const SDL_AudioSpec& DeviceFormat() const { return m_deviceFormat; }
    // Any thread: the frames waiting to be played.
    int QueuedFrames() const { return m_queue.Count(); }
    // Any thread: how often SDL has asked the player for sound so far.
    uint64_t CallbackCount() const { return m_callbacks.load(); }

private:
    struct SourceFormat {
        int sampleRate = 0;
        int sampleFormat = -1;  // AVSampleFormat
        int channels = 0;
    };

    void OpenAudio(int sampleRate, int channels);
    void CloseDevice();
    // Opens a device on the running driver, trying other channel counts and
    // rates; the device or 0. Called under the SDL owner's audio lock.
    SDL_AudioDeviceID OpenDevice(SDL_AudioSpec& desired);

    static void SDLCALL AudioCallback(void* userdata, Uint8* stream, int len);
    void FillAudio(Uint8* stream, int len);
    // Makes the next frame the current chunk; its size in bytes, 0 or less
    // when there is nothing to play.
    int NextChunk();
    int SilenceBytes() const;
    // Without a resampler the source format is the device's own.
    void DropResampler();

    SDL_AudioSpec m_deviceFormat{};
    std::atomic<int> m_volume{0};
    std::atomic<uint64_t> m_callbacks{0};
    SDL_AudioDeviceID m_device = 0;
    FrameRingBuffer m_queue;
    media::SwrContextPtr m_swr;
    SourceFormat m_source;
    uint8_t* m_convBuf = nullptr;
    unsigned int m_convBufSize = 0;
    const uint8_t* m_chunk = nullptr;
    int m_chunkPos = 0;
    int m_chunkSize = 0;
    // Receive thread: the last Open found no device, so frames are dropped.
    bool m_noDevice = false;
    // Receive thread: the current run of frames dropped by a full queue was logged.
    bool m_overflowTold = false;
};
