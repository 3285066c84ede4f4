// Packet and frame rings, alone and between two real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "media/ring/FrameRingBuffer.h"
#include "media/ring/PacketRingBuffer.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace std::chrono_literals;

namespace {

// The payload is the number itself in the machine's byte order, so ValueOf can tell which packet
// came out of a ring.
media::AVPacketPtr PacketWithValue(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return testmedia::MakePacket(bytes);
}

uint32_t ValueOf(const AVPacket* p) {
    uint32_t v = 0;
    std::memcpy(&v, p->data, 4);
    return v;
}

// A stereo s16 frame whose every sample holds value.
media::AVFramePtr FrameWithValue(int value, int samples = 960, int rate = 48000) {
    // The generator takes samples as fractions of full scale, so 100 goes in as 100 / 32767 and
    // FrameHoldsValue expects the integer 100 back.
    return testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, rate, 2, samples,
                                     [value](int, int) { return value / 32767.0; });
}

bool FrameHoldsValue(const AVFrame* f, int value) {
    const int16_t* s = reinterpret_cast<const int16_t*>(f->data[0]);
    // Both channels are interleaved in the first plane and nb_samples counts one channel, so 960
    // samples mean 1920 values to check.
    for (int i = 0; i < f->nb_samples * 2; ++i)
        if (s[i] != value)
            return false;
    return true;
}

}  // namespace

TEST(PacketRing, FullAndEmptyWithoutWaiting) {
    PacketRingBuffer ring(3);
    for (uint32_t i = 0; i < 3; ++i) {
        auto p = PacketWithValue(i);
        ASSERT_TRUE(ring.Push(p.get(), 0));
        EXPECT_EQ(p->data, nullptr) << "the reference moves into the ring";
    }
    auto refused = PacketWithValue(99);
    EXPECT_FALSE(ring.Push(refused.get(), 0));
    // A refused push must leave the reference with the caller, or the retry loops in the tests
    // below would lose packets.
    ASSERT_NE(refused->data, nullptr);
    EXPECT_EQ(ValueOf(refused.get()), 99u);

    auto out = media::MakePacket();
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.Pop(out.get(), 0));
        EXPECT_EQ(ValueOf(out.get()), i);
        av_packet_unref(out.get());
    }
    EXPECT_FALSE(ring.Pop(out.get(), 0));
    // The packet was emptied after the last successful Pop, so this shows that a failed Pop puts
    // nothing into it.
    EXPECT_EQ(out->data, nullptr);
    EXPECT_EQ(out->size, 0);

    // Wrapping around and Clear.
    for (uint32_t i = 10; i < 12; ++i) {
        auto p = PacketWithValue(i);
        ASSERT_TRUE(ring.Push(p.get(), 0));
    }
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_FALSE(ring.Pop(out.get(), 0));
}

// A bounded wait is released by the other side, and runs out when nobody comes.
TEST(PacketRing, WaitsAreReleasedByTheOtherThread) {
    PacketRingBuffer ring(1);
    auto first = PacketWithValue(1);
    ASSERT_TRUE(ring.Push(first.get(), 0));

    auto late = PacketWithValue(2);
    // The only slot is taken and no consumer runs yet, so the wait has to run out. The same packet
    // is pushed again below.
    EXPECT_FALSE(ring.Push(late.get(), 20));
    EXPECT_EQ(ValueOf(late.get()), 2u);

    std::thread consumer([&] {
        std::this_thread::sleep_for(10ms);
        auto out = media::MakePacket();
        EXPECT_TRUE(ring.Pop(out.get(), 0));
        EXPECT_EQ(ValueOf(out.get()), 1u);
    });
    // The long limit only bounds a hang; the push should succeed once the consumer empties the
    // slot, after about 10 ms.
    EXPECT_TRUE(ring.Push(late.get(), testsupport::CeilingMs()));
    consumer.join();

    auto out = media::MakePacket();
    // Takes out packet 2, so the ring is empty and the next Pop has to run out of time.
    ASSERT_TRUE(ring.Pop(out.get(), 0));
    av_packet_unref(out.get());
    EXPECT_FALSE(ring.Pop(out.get(), 20));
    std::thread producer([&] {
        std::this_thread::sleep_for(10ms);
        auto p = PacketWithValue(3);
        EXPECT_TRUE(ring.Push(p.get(), 0));
    });
    EXPECT_TRUE(ring.Pop(out.get(), testsupport::CeilingMs()));
    EXPECT_EQ(ValueOf(out.get()), 3u);
    producer.join();
}

// Producer and consumer flat out through a small ring: nothing lost, nothing
// repeated, order kept.
TEST(PacketRing, TwoThreadsPassEveryPacketInOrder) {
    constexpr uint32_t kCount = 20000;
    PacketRingBuffer ring(3);
    std::thread producer([&] {
        for (uint32_t i = 0; i < kCount; ++i) {
            auto p = PacketWithValue(i);
            // The packet stays with the producer when a push times out, so trying again sends the
            // same one and skips no number.
            while (!ring.Push(p.get(), 10)) {
            }
        }
    });
    auto out = media::MakePacket();
    for (uint32_t i = 0; i < kCount; ++i) {
        while (!ring.Pop(out.get(), 10)) {
        }
        // Comparing with the loop counter catches a lost, repeated or swapped packet at the first
        // wrong number.
        ASSERT_EQ(ValueOf(out.get()), i);
        av_packet_unref(out.get());
    }
    producer.join();
    EXPECT_EQ(ring.Count(), 0);
}

TEST(FrameRing, HeldBackSlotLimitsTheQueue) {
    struct Case {
        int capacity, heldBack, accepted;
    };
    // The number accepted is capacity less the slots held back: 100 - 1 = 99, 10 - 0 = 10 and 3 -
    // 2 = 1.
    for (Case c : {Case{100, 1, 99}, Case{10, 0, 10}, Case{3, 2, 1}}) {
        FrameRingBuffer ring(c.capacity, c.heldBack);
        for (int i = 0; i < c.accepted; ++i) {
            auto f = FrameWithValue(i, 16);
            ASSERT_TRUE(ring.Push(f.get(), 0)) << c.capacity << "/" << c.heldBack << " frame " << i;
        }
        auto refused = FrameWithValue(7, 16);
        EXPECT_FALSE(ring.Push(refused.get(), 0));
        EXPECT_TRUE(FrameHoldsValue(refused.get(), 7)) << "a refused frame stays the caller's";
        EXPECT_EQ(ring.Count(), c.accepted);
    }
}

TEST(FrameRing, QueuedDurationFollowsPushPopAndClear) {
    FrameRingBuffer ring(10, 0);
    for (int i = 0; i < 2; ++i) {
        auto f = FrameWithValue(1, 960, 48000);
        ASSERT_TRUE(ring.Push(f.get(), 0));
    }
    // Each frame lasts 960 / 48000 s, or 20000 us, so two make 40000.
    EXPECT_EQ(ring.QueuedDurationUs(), 40000);
    ASSERT_NE(ring.Peek(), nullptr);
    ring.Pop();
    EXPECT_EQ(ring.QueuedDurationUs(), 20000);

    // 1024 samples at 44.1 kHz round to the nearest microsecond (23219.95).
    auto odd = FrameWithValue(1, 1024, 44100);
    ASSERT_TRUE(ring.Push(odd.get(), 0));
    EXPECT_EQ(ring.QueuedDurationUs(), 20000 + 23220);
    // A frame without a sample rate adds nothing rather than garbage.
    auto noRate = FrameWithValue(1, 100);
    // At the default 48000 Hz these 100 samples would add about 2083 us; with no rate the total
    // must stay at 43220.
    noRate->sample_rate = 0;
    ASSERT_TRUE(ring.Push(noRate.get(), 0));
    EXPECT_EQ(ring.QueuedDurationUs(), 43220);

    ring.Clear();
    EXPECT_EQ(ring.QueuedDurationUs(), 0);
    EXPECT_EQ(ring.Peek(), nullptr);
}

TEST(FrameRing, PoppedFrameKeepsItsDataWhileTheProducerFillsTheRing) {
    FrameRingBuffer ring(4, 1);
    auto f0 = FrameWithValue(100, 32);
    ASSERT_TRUE(ring.Push(f0.get(), 0));
    AVFrame* playing = ring.Peek();
    ASSERT_NE(playing, nullptr);
    // Pop comes before the pushes on purpose: the frame has left the queue, yet the pointer from
    // Peek must stay readable because one slot is held back.
    ring.Pop();
    int pushed = 0;
    for (int v = 1; v < 20; ++v) {
        auto f = FrameWithValue(v, 32);
        if (ring.Push(f.get(), 0))
            ++pushed;
    }
    // Of 19 attempts only 4 - 1 = 3 fit. A fourth would need the slot that the popped frame still
    // occupies.
    EXPECT_EQ(pushed, 3);
    EXPECT_TRUE(FrameHoldsValue(playing, 100));
}

// The audio player's pattern between two threads: the consumer keeps reading
// a popped frame while the producer pushes as fast as the ring allows. Under
// ThreadSanitizer this also proves the slot is not rewritten meanwhile.
TEST(FrameRing, ConsumerReadsPoppedFramesWhileProducerPushes) {
    constexpr int kCount = 3000;
    FrameRingBuffer ring(8, 1);
    std::thread producer([&] {
        // Values start at 1, so a slot holding only zeros can't pass for an expected frame.
        for (int v = 1; v <= kCount; ++v) {
            auto f = FrameWithValue(v, 64);
            while (!ring.Push(f.get(), 10)) {
            }
        }
    });
    int expected = 1;
    while (expected <= kCount) {
        AVFrame* f = ring.Peek();
        // An empty ring gives null; expected stays as it is, so no frame is skipped while waiting.
        if (!f) {
            std::this_thread::yield();
            continue;
        }
        // Popping before the check puts the read in the period when the producer may already be
        // pushing into freed slots.
        ring.Pop();
        std::this_thread::yield();  // give the producer a chance at the slot
        ASSERT_TRUE(FrameHoldsValue(f, expected)) << "frame " << expected;
        ++expected;
    }
    producer.join();
    // A 64-sample frame lasts 1333.33 us, so what Pop subtracts must match the rounded amount Push
    // added, or 3000 frames would leave a remainder.
    EXPECT_EQ(ring.QueuedDurationUs(), 0);
}
