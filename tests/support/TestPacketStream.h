#pragma once
// A packet source for media tests and benchmarks: a real receive thread that
// follows the stream protocol (open the sinks, push each packet, close the
// sinks, run the end callback) over packets held in memory. Header-only so
// that only programs linking the media library use it.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "media/ffmpeg/FFmpegPtr.h"
#include "media/graph/StreamBase.h"
#include "support/TestMedia.h"

namespace testmedia {

class TestPacketStream : public StreamBase {
public:
    struct Item {
        std::vector<uint8_t> bytes;
        std::shared_ptr<AudioParamChange> change;  // may be null
    };

    TestPacketStream(media::AVCodecParametersPtr params, std::vector<Item> items, bool endOnFailure = true)
        : m_params(std::move(params)), m_items(std::move(items)), m_endOnFailure(endOnFailure) {}
    ~TestPacketStream() override { Stop(); }

    bool Start() override {
        if (m_thread.joinable())
            return false;
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
        return true;
    }
    void Stop() override {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Waits for the receive loop to end by itself.
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Read after Join/Stop.
    bool OpenResult() const { return m_openResult; }
    const std::vector<bool>& PushResults() const { return m_results; }

private:
    void Run() {
        m_openResult = OpenSinks(m_params.get());
        if (m_openResult) {
            media::AVPacketPtr pkt;
            int64_t pts = 0;
            for (Item& item : m_items) {
                if (m_stop)
                    break;
                pkt = MakePacket(item.bytes, pts++);
                bool ok = PushPacket(pkt.get(), item.change.get());
                av_packet_unref(pkt.get());
                m_results.push_back(ok);
                if (!ok && m_endOnFailure)
                    break;
            }
        }
        CloseSinks();
        CallEndCallback();
    }

    media::AVCodecParametersPtr m_params;
    std::vector<Item> m_items;
    bool m_endOnFailure;
    std::atomic<bool> m_stop{false};
    bool m_openResult = false;
    std::vector<bool> m_results;
    std::thread m_thread;
};

inline std::vector<TestPacketStream::Item> ItemsOf(const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<TestPacketStream::Item> items;
    for (const auto& p : packets)
        items.push_back({p, nullptr});
    return items;
}

}  // namespace testmedia
