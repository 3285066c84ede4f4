// Recordings cut by a full disk, on a small tmpfs in a private mount
// namespace: what reached the disk plays (ffprobe reads pictures from it),
// and a file of which nothing plays is removed, the error still reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "RecorderTestSupport.h"
#include "media/recorder/EnCoderManager.h"
#include "media/recorder/FrameCache.h"
#include "support/CiPolicy.h"
#include "support/NetnsPair.h"
#include "support/PrivateTmpfs.h"
#include "support/TempDir.h"
#include "support/TestMedia.h"
#include "support/Waits.h"

using namespace rectest;

namespace {

struct FullDiskCase {
    const char* file;
    long diskBytes;
    bool plays;  // false: nothing of it can play, and it is gone
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.file << " on " << c.diskBytes << " bytes"; }

class RecorderFullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

// The pictures ffprobe decodes from the file's video stream and the video
// packets it reads; -1 when it fails.
struct VideoCount {
    int frames = -1;
    int packets = -1;
};
VideoCount FfprobeCounts(const std::string& path) {
    const auto r = testsupport::RunProcess(
        {"ffprobe", "-v", "error", "-count_frames", "-count_packets", "-select_streams", "v:0", "-show_entries",
         "stream=nb_read_frames,nb_read_packets", "-of", "csv=p=0", path},
        testsupport::Ceiling());
    VideoCount c;
    if (r.exitCode != 0) return c;
    std::sscanf(r.output.c_str(), "%d,%d", &c.frames, &c.packets);
    return c;
}

// The length the file says it has, in seconds; -1 when it says none: the
// longest length one of its streams states, else (FLV) the container's.
// ffprobe's format duration adds a stream's first time stamp to the length
// the stream states, and a WMV (ASF) states one length for the whole file,
// which every stream carries: a stream that starts late (sound starts a
// moment after the picture on a busy machine) would lengthen it past the
// file's end.
double StatedDuration(const std::string& path) {
    const auto r = testsupport::RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=duration:format=duration",
                                            "-of", "csv=p=1", path},
                                           testsupport::Ceiling());
    if (r.exitCode != 0) return -1;
    double streams = -1, format = -1;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.compare(comma + 1, 3, "N/A") == 0) continue;
        const double seconds = std::atof(line.c_str() + comma + 1);
        if (line.compare(0, comma, "stream") == 0) streams = std::max(streams, seconds);
        if (line.compare(0, comma, "format") == 0) format = seconds;
    }
    return streams > 0 ? streams : format;
}

// Where the file's packets of the given kind ("v", "a" or "" for all) end, in
// seconds: the largest presentation time plus that packet's duration (one
// tick of 1/30 s for a picture that states none); -1 when there are none.
double PacketsEnd(const std::string& path, const std::string& streams) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!streams.empty()) argv.insert(argv.end(), {"-select_streams", streams});
    argv.insert(argv.end(), {"-show_entries", "packet=codec_type,pts_time,duration_time", "-of", "csv=p=0", path});
    const auto r = testsupport::RunProcess(argv, testsupport::Ceiling());
    if (r.exitCode != 0) return -1;
    double end = -1;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, pts, duration;
        std::getline(fields, type, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, duration, ',');
        if (pts.empty() || pts == "N/A") continue;
        double length = duration.empty() || duration == "N/A" ? 0 : std::atof(duration.c_str());
        if (length <= 0 && type == "video") length = 1.0 / 30;
        end = std::max(end, std::atof(pts.c_str()) + length);
    }
    return end;
}

// Records a busy picture and real-time sound until the disk is full and the
// recording ends itself with the disk's error.
void RecordUntilTheDiskIsFull(const std::string& path, const EnCoderParam& param, AVPixelFormat format) {
    MediaCache::FrameCache cache;
    ASSERT_EQ(cache.Reset(), 0);
    // A busy picture, so that pictures take room on the disk.
    auto picture = MakePicture(160, 96, 128, 128, 128, format);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x) picture->data[0][y * picture->linesize[0] + x] = static_cast<uint8_t>(x * 37 ^ y * 91);
    cache.GetVideoSink()->PushFrame(picture.get());

    EnCoderManager m(&cache);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0) << m.GetError().Text;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        int64_t at = 0;
        while (!stop) {
            if (cache.QueuedAudioFrames() < MediaCache::FrameCache::kAudioQueueFrames) {
                auto f = testmedia::MakeAudioFrame(AV_SAMPLE_FMT_S16, 48000, 2, 1024, testmedia::Sine(440, 48000), at);
                at += 1024;
                cache.GetAudioSink()->PushFrame(f.get());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(21));
        }
    });
    m.Start();
    const bool ended = waiter.Wait();
    stop = true;
    feeder.join();
    if (!ended) m.Stop();
    ASSERT_TRUE(ended) << "the recording did not end when the disk was full";
    EXPECT_EQ(m.GetError().Code, AVERROR(ENOSPC)) << m.GetError().Func;
    EXPECT_EQ(m.GetError().Text, "硬件(磁盘)存储空间不足");
}

TEST_P(RecorderFullDiskTest, WhatReachedTheDiskPlaysOrTheFileIsGone) {
    const FullDiskCase& c = GetParam();
    testsupport::TempDir dir{"tovanel-fulldisk"};
    testsupport::PrivateTmpfs disk(dir.str(), c.diskBytes);
    if (!disk.Ok()) TOVANEL_SKIP_UNLESS_CI("no private tmpfs: " << disk.Error());
    EnCoderParam param;
    param.UseHwEnCoder = false;
    const std::string path = (dir.path() / c.file).string();
    ASSERT_NO_FATAL_FAILURE(RecordUntilTheDiskIsFull(path, param, AV_PIX_FMT_YUV420P));

    if (c.plays) {
        ASSERT_TRUE(std::filesystem::exists(path));
        // Every picture that reached the disk decodes: no packet was cut.
        const VideoCount count = FfprobeCounts(path);
        EXPECT_GE(count.frames, 1);
        EXPECT_EQ(count.frames, count.packets);
        // The file was finished as far as the full disk allowed: it says how
        // long it is, and that is how far its pictures go.
        const double stated = StatedDuration(path), content = PacketsEnd(path, "");
        EXPECT_GT(PacketsEnd(path, "v"), 0.3) << "the disk took more than a few pictures";
        EXPECT_GT(stated, 0) << "no length in the file";
        EXPECT_NEAR(stated, content, 0.25) << "the stated length is not that of what the file holds";
    } else {
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, RecorderFullDiskTest,
                         ::testing::Values(FullDiskCase{"cut.mp4", 256 * 1024, true},
                                           FullDiskCase{"cut.avi", 256 * 1024, true},
                                           FullDiskCase{"cut.flv", 256 * 1024, true},
                                           FullDiskCase{"cut.wmv", 256 * 1024, true},
                                           FullDiskCase{"header-only.mp4", 4096, false}));

// A recording in a codec this process has no decoder for (the C64's
// multicolour pictures in AVI, which read back as a video stream of an
// unknown codec), cut by a full disk: whether its pictures decode cannot be
// told here, so the file stays, finished, with its pictures.
TEST(RecorderFullDisk, AFileWhoseDecoderIsMissingIsKept) {
    ASSERT_NE(avcodec_find_encoder(AV_CODEC_ID_A64_MULTI), nullptr);
    ASSERT_EQ(avcodec_find_decoder(AV_CODEC_ID_A64_MULTI), nullptr) << "a decoder exists: pick another codec";
    testsupport::TempDir dir{"tovanel-fulldisk"};
    testsupport::PrivateTmpfs disk(dir.str(), 256 * 1024);
    if (!disk.Ok()) TOVANEL_SKIP_UNLESS_CI("no private tmpfs: " << disk.Error());
    EnCoderParam param;
    param.UseHwEnCoder = false;
    param.VideoCodecId = AV_CODEC_ID_A64_MULTI;
    const std::string path = (dir.path() / "c64.avi").string();
    ASSERT_NO_FATAL_FAILURE(RecordUntilTheDiskIsFull(path, param, AV_PIX_FMT_YUV420P));
    ASSERT_TRUE(std::filesystem::exists(path)) << "a recording was removed on a guess";
    EXPECT_EQ(FfprobeCounts(path).frames, -1) << "nothing here decodes it";
    EXPECT_GE(PacketsEnd(path, "v"), 0.3);
    // Finished: it states a length. (How far this codec's few, many-picture
    // packets reach is not compared: under load its encoder falls behind.)
    EXPECT_GT(StatedDuration(path), 0);
}

}  // namespace
