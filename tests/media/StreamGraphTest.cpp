// The stream and sink graph: fan-out of packets and the stream protocol as a
// real receive thread runs it.
#include <gtest/gtest.h>

#include "MediaTestSinks.h"
#include "support/TestPacketStream.h"

using testmedia::TestPacketStream;

namespace {

std::vector<TestPacketStream::Item> Packets(std::initializer_list<int> sizes) {
    std::vector<TestPacketStream::Item> items;
    for (int s : sizes)
        items.push_back({std::vector<uint8_t>(s, 0x55), nullptr});
    return items;
}

}  // namespace

TEST(StreamGraph, StreamWithoutSinksOpensAndTakesEveryPacket) {
    TestPacketStream stream(testmedia::EncodedVideo{}.MakeParameters(), Packets({3, 4, 5}));
    ASSERT_TRUE(stream.Start());
    stream.Join();
    EXPECT_TRUE(stream.OpenResult());
    EXPECT_EQ(stream.PushResults(), (std::vector<bool>{true, true, true}));
}

TEST(StreamGraph, SameSinkAddedTwiceReceivesEachPacketOnce) {
    CallLog log;
    LoggingPacketSink a("a", log);
    TestPacketStream stream(testmedia::EncodedVideo{}.MakeParameters(), Packets({7}));
    stream.AddSink(&a);
    stream.AddSink(&a);
    stream.Start();
    stream.Join();
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"a.Open", "a.Push7", "a.Close"}));
}

// A refusing first sink does not keep the packet from the second; the stream's
// answer is false, and a stream that ends on failure still closes every sink
// before its end callback runs.
TEST(StreamGraph, RefusalReachesEverySinkAndCloseComesBeforeEndCallback) {
    CallLog log;
    LoggingPacketSink a("a", log, true, false);
    LoggingPacketSink b("b", log);
    TestPacketStream stream(testmedia::EncodedVideo{}.MakeParameters(), Packets({1, 2}));
    stream.AddSink(&a);
    stream.AddSink(&b);
    stream.SetEndCallback([&] { log.Add("end"); });
    stream.Start();
    stream.Join();
    EXPECT_EQ(stream.PushResults(), (std::vector<bool>{false}));
    EXPECT_EQ(log.Calls(),
              (std::vector<std::string>{"a.Open", "b.Open", "a.Push1", "b.Push1", "a.Close", "b.Close", "end"}));
}

TEST(StreamGraph, OneFailedOpenStillOpensTheRestAndFailsTheStream) {
    CallLog log;
    LoggingPacketSink a("a", log, false);
    LoggingPacketSink b("b", log);
    TestPacketStream stream(testmedia::EncodedVideo{}.MakeParameters(), Packets({1}));
    stream.AddSink(&a);
    stream.AddSink(&b);
    stream.Start();
    stream.Join();
    EXPECT_FALSE(stream.OpenResult());
    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"a.Open", "b.Open", "a.Close", "b.Close"}));
}

// The session replaces the end callback while the receive thread may be about
// to run it: the one that runs is either the old or the new, never a torn one.
TEST(StreamGraph, EndCallbackReplacedWhileStreamRuns) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> first{0}, second{0};
        TestPacketStream stream(testmedia::EncodedVideo{}.MakeParameters(), Packets({1, 1, 1}));
        stream.SetEndCallback([&] { ++first; });
        stream.Start();
        stream.SetEndCallback([&] { ++second; });
        stream.Join();
        EXPECT_EQ(first + second, 1);
    }
}
