/*
 * Checks how ScrcpyToAVCodecID maps the codec identifiers of scrcpy to those of FFmpeg. A debug
 * sink collects the log during the calls: known identifiers must log nothing, unknown ones exactly
 * one line.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <regex>
#include <string>

#include "foundation/utility/winutil/ScrcpyCodec.h"
#include "platform/DebugOutput.h"

namespace {

TEST(ScrcpyCodecTest, KnownIdentifiers) {
    struct Case {
        uint32_t scrcpy;
        AVCodecID ffmpeg;
    };
    const Case cases[] = {
        {0x68323634, AV_CODEC_ID_H264}, {0x68323635, AV_CODEC_ID_HEVC}, {0x00617631, AV_CODEC_ID_AV1},
        {0x6F707573, AV_CODEC_ID_OPUS}, {0x00616163, AV_CODEC_ID_AAC},  {0x666C6163, AV_CODEC_ID_FLAC},
        {0x00726177, AV_CODEC_ID_PCM_S16LE},
    };
    std::string log;
    DebugOutput::SetSink([&](const std::string& s) { log += s; });
    for (const auto& c : cases) EXPECT_EQ(WinUtil::ScrcpyToAVCodecID(c.scrcpy), static_cast<int>(c.ffmpeg));
    // The sink writes to a local string by reference, so it must be removed before that string
    // goes out of scope.
    DebugOutput::SetSink({});
    EXPECT_EQ(log, "");
    // Values that did not move between FFmpeg releases.
    EXPECT_EQ(WinUtil::ScrcpyToAVCodecID(0x68323634), 27);
    EXPECT_EQ(WinUtil::ScrcpyToAVCodecID(0x68323635), 173);
    EXPECT_EQ(WinUtil::ScrcpyToAVCodecID(0x00726177), 65536);
}

TEST(ScrcpyCodecTest, UnknownIdentifierGivesNoneAndOneLogLine) {
    for (uint32_t id : {0u, 0x61763120u, 0x48323634u}) {  // nothing, "av1 ", "H264"
        std::string log;
        DebugOutput::SetSink([&](const std::string& s) { log += s; });
        EXPECT_EQ(WinUtil::ScrcpyToAVCodecID(id), 0);
        DebugOutput::SetSink({});
        char expected[32];
        std::snprintf(expected, sizeof(expected), "Unknown codec id 0x%08x", id);
        // regex_match has to cover the whole log, so a second line would fail. The source line
        // number is left open as digits, which lets the code in ScrcpyCodec.cpp move.
        EXPECT_TRUE(std::regex_match(
            log, std::regex(std::string(expected) + R"( WinUtil::ScrcpyToAVCodecID ScrcpyCodec\.cpp:\d+\n)")))
            << log;
    }
}

}  // namespace
