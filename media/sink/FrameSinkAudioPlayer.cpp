/*
 * Turns decoded audio frames into the bytes SDL asks for. PushFrame puts cloned frames into
 * m_queue on the receive thread; the device callback reaches FillAudio, which mixes from the
 * current chunk and calls NextChunk whenever that is used up. NextChunk points the chunk straight
 * into a frame or converts the frame into m_convBuf, depending on whether a resampler is in use.
 * Chunk, resampler and buffer have no lock: Open and Close may touch them because CloseDevice has
 * stopped the callback first.
 */
#include "media/sink/FrameSinkAudioPlayer.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/common.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include "foundation/hooks/MainDlgPort.h"
#include "foundation/ui/UserMessages.h"
#include "media/sdl/SdlProcess.h"
#include "platform/DebugOutput.h"
#include "platform/WinMessage.h"

namespace {
constexpr int kSilenceTargetBytes = 512;
// Indexed by the channel count that just failed, giving the next one to try; 0 ends the chain. A
// request for 6 goes 6, 4, 2, 1, and one for 3 goes 3, 6, 4, 2, 1.
constexpr int kChannelFallback[8] = {0, 0, 1, 6, 2, 6, 4, 6};
constexpr int kFrequencyFallback[] = {192000, 96000, 48000, 44100};
}  // namespace

FrameSinkAudioPlayer::FrameSinkAudioPlayer() : m_queue(100, 1) {}

FrameSinkAudioPlayer::~FrameSinkAudioPlayer() {
    // The callback must not outlive the player, even when the owner never
    // closed it.
    if (m_device != 0)
        Close();
    av_freep(&m_convBuf);
}

bool FrameSinkAudioPlayer::Open(AVCodecContext* ctx) {
    // Has to come first: until it returns, the old device's callback may still be reading the
    // chunk and buffer reset below.
    CloseDevice();
    m_chunk = nullptr;
    m_chunkPos = 0;
    m_chunkSize = 0;
    av_freep(&m_convBuf);
    m_convBufSize = 0;
    m_swr.reset();
    m_noDevice = false;
    OpenAudio(ctx ? ctx->sample_rate : 0, ctx ? ctx->ch_layout.nb_channels : 0);
    return true;
}

void FrameSinkAudioPlayer::Close() {
    CloseDevice();
    av_freep(&m_convBuf);
    m_convBufSize = 0;
    m_swr.reset();
    m_chunk = nullptr;
    m_chunkPos = 0;
    m_chunkSize = 0;
    m_queue.Clear();
}

bool FrameSinkAudioPlayer::PushFrame(AVFrame* frame) {
    // Without a device nothing drains the queue: the sound is dropped (the
    // failure was told once when the device did not open).
    if (m_noDevice)
        return true;
    media::AVFramePtr copy(av_frame_clone(frame));
    if (!copy)
        return true;
    if (m_queue.Push(copy.get(), 0)) {
        m_overflowTold = false;
    } else if (!m_overflowTold) {
        // Once for each run of dropped frames, not for every one.
        m_overflowTold = true;
        OutputDebugStringW(L"数据满溢\n");
    }
    return true;
}

void FrameSinkAudioPlayer::SetVolume(int percent) { m_volume.store(percent); }

void FrameSinkAudioPlayer::CloseDevice() {
    // Returns only once the callback has stopped for good.
    SdlProcess::Instance().CloseAudioDevice(m_device);
    m_device = 0;
}

void FrameSinkAudioPlayer::OpenAudio(int sampleRate, int channels) {
    SDL_AudioSpec desired{};
    desired.freq = sampleRate;
    desired.format = AUDIO_S16SYS;
    desired.channels = static_cast<Uint8>(std::clamp(channels, 0, 255));
    desired.silence = 0;
    // About 1/30 s of samples, a power of two, at least 512.
    int rate30 = sampleRate / 30;
    // 48000 Hz gives rate30 = 1600, av_log2 = 10 and so 2 << 10 = 2048 samples. An unknown rate of
    // 0 falls to the minimum of 512.
    desired.samples = static_cast<Uint16>(std::max(512, rate30 > 0 ? 2 << av_log2(rate30) : 0));
    // The lambda can run again for another driver. It holds desired by reference, so what
    // OpenDevice leaves there, rate 0 after a full failure, carries over to the next run.
    m_device = SdlProcess::Instance().OpenAudioDevice(&FrameSinkAudioPlayer::AudioCallback, this,
                                                      [&](SDL_AudioCallback callback, void* userdata) {
                                                          desired.callback = callback;
                                                          desired.userdata = userdata;
                                                          return OpenDevice(desired);
                                                      });
    if (m_device == 0) {
        m_noDevice = true;
        OutputDebugStringW(L"音频设备打开失败,本次投屏无声音\n");
        PostMessageW(GetMainDlg()->GetHwnd(), UM_AUDIO_INIT_FAILED, 0, 0);
        return;
    }
    // SDL opens devices paused, so the source format can be set here without a lock; the unpause
    // has to stay last.
    m_source.sampleRate = m_deviceFormat.freq;
    m_source.sampleFormat = AV_SAMPLE_FMT_S16;
    m_source.channels = m_deviceFormat.channels;
    SDL_PauseAudioDevice(m_device, 0);
}

SDL_AudioDeviceID FrameSinkAudioPlayer::OpenDevice(SDL_AudioSpec& desired) {
    const Uint8 requestedChannels = desired.channels;
    size_t nextFrequency = 0;
    for (;;) {
        SDL_AudioSpec obtained{};
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
            nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device != 0) {
            m_deviceFormat = obtained;
            if (obtained.format == AUDIO_S16SYS)
                return device;
            // The mixing and size sums assume 16-bit samples, so another format counts as a
            // failure. The owner has not been handed this device yet, hence the direct close.
            SDL_CloseAudioDevice(device);
            return 0;
        }
        int next = kChannelFallback[std::min<int>(desired.channels, 7)];
        if (next != 0) {
            desired.channels = static_cast<Uint8>(next);
            continue;
        }
        // Out of channel counts: back to the requested count at the next
        // common device rate. A later driver starts from rate 0, SDL's choice.
        desired.channels = requestedChannels;
        if (nextFrequency >= std::size(kFrequencyFallback)) {
            desired.freq = 0;
            return 0;
        }
        desired.freq = kFrequencyFallback[nextFrequency++];
    }
}

void SDLCALL FrameSinkAudioPlayer::AudioCallback(void* userdata, Uint8* stream, int len) {
    static_cast<FrameSinkAudioPlayer*>(userdata)->FillAudio(stream, len);
}

int FrameSinkAudioPlayer::SilenceBytes() const {
    // A whole number of sample frames, so sound after an underrun keeps its
    // channels in place on 3-, 5-, 6- and 7-channel devices too.
    int frameBytes = std::max(1, static_cast<int>(m_deviceFormat.channels)) * 2;
    // Stereo gives 512 / 4 = 128 sample frames, 512 bytes; six channels give 512 / 12 = 42, so 504
    // bytes.
    return std::max(1, kSilenceTargetBytes / frameBytes) * frameBytes;
}

void FrameSinkAudioPlayer::FillAudio(Uint8* stream, int len) {
    m_callbacks.fetch_add(1, std::memory_order_relaxed);
    // SDL_MixAudioFormat adds to what the stream holds, so it must start at zero; silent stretches
    // then need no writing.
    std::memset(stream, 0, static_cast<size_t>(len));
    // Percent to SDL's scale, where 128 is full level: 50 becomes 64.
    const int volume = m_volume.load() * SDL_MIX_MAXVOLUME / 100;
    while (len > 0) {
        if (m_chunkPos >= m_chunkSize) {
            int size = NextChunk();
            if (size <= 0) {
                // A null chunk with a size stands for silence: the loop steps over that many
                // bytes, then asks the queue again.
                m_chunk = nullptr;
                m_chunkSize = SilenceBytes();
            } else {
                m_chunkSize = size;
            }
            m_chunkPos = 0;
        }
        // A chunk may outlast the request. With 4096 bytes left and len 3000, the other 1096 wait
        // at m_chunkPos for the next callback.
        int n = std::min(m_chunkSize - m_chunkPos, len);
        if (m_chunk)
            SDL_MixAudioFormat(stream, m_chunk + m_chunkPos, m_deviceFormat.format, static_cast<Uint32>(n), volume);
        stream += n;
        m_chunkPos += n;
        len -= n;
    }
}

// m_source has to go back as well: left at the old format, a frame matching it would skip the
// setup in NextChunk and play unconverted.
void FrameSinkAudioPlayer::DropResampler() {
    m_swr.reset();
    m_source.sampleRate = m_deviceFormat.freq;
    m_source.sampleFormat = AV_SAMPLE_FMT_S16;
    m_source.channels = m_deviceFormat.channels;
}

int FrameSinkAudioPlayer::NextChunk() {
    // Forgotten before Clear and Pop, which may let go of the frame it points into.
    m_chunk = nullptr;
    if (m_queue.QueuedDurationUs() > kMaxQueuedUs)
        m_queue.Clear();
    AVFrame* frame = m_queue.Peek();
    if (!frame)
        return 0;
    // The held-back slot keeps the popped frame's data valid while it plays.
    m_queue.Pop();

    const int frameChannels = frame->ch_layout.nb_channels;
    // Compared with the previous source format, not the device's, so a stream returning to the
    // device format after another one still goes through a resampler.
    if (frame->sample_rate != m_source.sampleRate || frameChannels != m_source.channels ||
        frame->format != m_source.sampleFormat) {
        m_swr.reset();
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, m_deviceFormat.channels);
        AVChannelLayout inLayout{};
        // An unspecified order carries only a channel count, so the default layout for that count
        // is assumed, such as stereo for 2.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, frameChannels);
        else
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        SwrContext* swr = nullptr;
        int ret = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, m_deviceFormat.freq, &inLayout,
                                      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        m_swr.reset(swr);
        if (ret < 0 || !m_swr || swr_init(m_swr.get()) < 0) {
            DropResampler();
            return 0;
        }
        m_source.sampleRate = frame->sample_rate;
        m_source.sampleFormat = frame->format;
        m_source.channels = frameChannels;
    }

    if (!m_swr) {
        // Already signed 16-bit at the device's rate and channel count.
        m_chunk = frame->data[0];
        // Alignment 1 gives the exact size; padding would be played as sound. 1024 stereo sample
        // frames are 4096 bytes.
        return av_samples_get_buffer_size(nullptr, frameChannels, frame->nb_samples,
                                          static_cast<AVSampleFormat>(frame->format), 1);
    }

    // 1024 samples going from 44100 to 48000 Hz give 1114 + 256 = 1370. The extra 256 leaves room
    // for samples the resampler held back earlier.
    const int64_t capacity64 =
        static_cast<int64_t>(frame->nb_samples) * m_deviceFormat.freq / std::max(1, frame->sample_rate) + 256;
    // The cap keeps the byte count within int for up to 8 channels of 2 bytes.
    const int capacity = static_cast<int>(std::min<int64_t>(capacity64, INT32_MAX / 16));
    int bufSize = av_samples_get_buffer_size(nullptr, m_deviceFormat.channels, capacity, AV_SAMPLE_FMT_S16, 0);
    if (bufSize < 0)
        bufSize = 0;
    av_fast_malloc(&m_convBuf, &m_convBufSize, static_cast<size_t>(bufSize));
    if (!m_convBuf)
        return AVERROR(ENOMEM);
    uint8_t* out[1] = {m_convBuf};
    // extended_data covers planar sound with more channels than the 8 pointers in data.
    int converted = swr_convert(m_swr.get(), out, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (converted < 0)
        return -1;
    if (converted == capacity) {
        // The resampler may hold more than fitted; start it afresh rather than
        // let its backlog grow.
        if (swr_init(m_swr.get()) < 0)
            DropResampler();
    }
    m_chunk = m_convBuf;
    return converted * m_deviceFormat.channels * 2;
}
