// Recordings cut by a full disk, on a small tmpfs in a private mount
// namespace: what reached the disk plays (ffprobe reads pictures from it),
// and a file of which nothing plays is removed, the error still reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// The pictures ffprobe decodes from the file's video stream; -1 when it fails.
int FramesFfprobeReads(const std::string& path) {
    const auto r = testsupport::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
                                           testsupport::Ceiling());
    if (r.exitCode != 0) return -1;
    return std::atoi(r.output.c_str());
}

TEST_P(RecorderFullDiskTest, WhatReachedTheDiskPlaysOrTheFileIsGone) {
    const FullDiskCase& c = GetParam();
    testsupport::TempDir dir{"tovanel-fulldisk"};
    testsupport::PrivateTmpfs disk(dir.str(), c.diskBytes);
    if (!disk.Ok()) TOVANEL_SKIP_UNLESS_CI("no private tmpfs: " << disk.Error());

    MediaCache::FrameCache cache;
    ASSERT_EQ(cache.Reset(), 0);
    // A busy picture, so that pictures take room on the disk.
    auto picture = MakePicture(160, 96, 128, 128, 128);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 160; ++x) picture->data[0][y * picture->linesize[0] + x] = static_cast<uint8_t>(x * 37 ^ y * 91);
    cache.GetVideoSink()->PushFrame(picture.get());

    EnCoderManager m(&cache);
    ResultWaiter waiter;
    m.SetEnCoderResult(&waiter);
    EnCoderParam param;
    param.UseHwEnCoder = false;
    const std::string path = (dir.path() / c.file).string();
    ASSERT_EQ(m.InitEnCoder(path.c_str(), &param), 0) << m.GetError().Text;
    // Sound in real time until the disk is full and the recording ends itself.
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

    if (c.plays) {
        ASSERT_TRUE(std::filesystem::exists(path));
        EXPECT_GE(FramesFfprobeReads(path), 1);
    } else {
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, RecorderFullDiskTest,
                         ::testing::Values(FullDiskCase{"cut.mp4", 64 * 1024, true},
                                           FullDiskCase{"cut.flv", 64 * 1024, true},
                                           FullDiskCase{"cut.wmv", 64 * 1024, true},
                                           FullDiskCase{"header-only.mp4", 4096, false}));

}  // namespace
