/*
 * Checks how the program's settings are loaded from an INI file, limited to their ranges, mapped
 * to working values and saved again. A load that finds no usable hardware encoder flag starts an
 * external probe, which writes the flag into the same file for the loader to read back. The
 * fixture puts home, desktop and autostart folders into a temporary folder and can supply a script
 * as the probe, whose log shows whether it ran. The last test starts the real probe as a process
 * and compares its exit code with the flag it leaves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "app/setting/MirrorSetting.h"
#include "foundation/process/CChildProcess.h"
#include "foundation/system/SystemFunctions.h"
#include "platform/CodePage.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"
#include "support/Waits.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Utf16LeProfile;
using testsupport::WidePath;
using testsupport::WriteBytes;

namespace fs = std::filesystem;

// Every test runs in its own home: desktop, autostart entries and the data
// folder all live in the temporary folder.
class MirrorSettingTest : public ::testing::Test {
protected:
    // Has to stay the first member, since the others are built from its path. Destruction goes the
    // other way round: the environment is restored before the folder is deleted.
    testsupport::TempDir dir;
    testsupport::ScopedEnv home{"HOME", dir.str()};
    testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
    testsupport::ScopedEnv desktop{"XDG_DESKTOP_DIR", (dir.path() / "桌面").string()};
    fs::path file = dir.path() / "config.ini";
    fs::path probeLog = dir.path() / "probe.log";

    // A stand-in probe: a shell script with the given body after a line that
    // logs its arguments (one per line) for every run.
    std::wstring FakeProbe(const std::string& body) {
        const fs::path script = dir.path() / "fake-probe.sh";
        // The temporary stream is closed at the end of this statement, so the script is complete
        // before anything runs it. printf repeats its format for each argument, so a run with one
        // argument adds one line to the log.
        std::ofstream(script) << "#!/bin/sh\nprintf 'run:%s\\n' \"$@\" >> '" << probeLog.string() << "'\n" << body << "\n";
        chmod(script.c_str(), 0755);
        return WidePath(script);
    }

    MirrorSetting Loaded(const std::wstring& probe) {
        // Probe and file have to be set before Load, because Load may start the probe and hand it
        // the path of the file.
        MirrorSetting s;
        s.SetProbeProgram(probe);
        s.SetFile(WidePath(file).c_str());
        s.Load();
        return s;
    }
};

TEST_F(MirrorSettingTest, FreshFileGetsDefaultsInFixedOrderAndTheProbeRunsOnlyOnce) {
    // No config.ini yet: it is created, the probe runs with the path and
    // writes nothing, so hardware encoding is off and saved as off.
    MirrorSetting s = Loaded(FakeProbe("exit 0"));
    // A single line means one run with one argument, the path of the settings file.
    EXPECT_EQ(ReadBytes(probeLog), "run:" + file.string() + "\n");
    EXPECT_FALSE(s.HwEncoderFlag);
    EXPECT_EQ(s.framenum, 1);
    EXPECT_EQ(s.outdir, WidePath(dir.path() / "桌面") + L"/Tovanel投屏");
    ASSERT_TRUE(s.Save());

    // The whole file is compared, so the order of the keys and the line ends count as well. There
    // is no autostart key, because that setting is not kept here.
    const std::wstring expected = L"[APP]\r\n"
                                  L"HwEncoderFlag=0\r\n"
                                  L"[PUBLIC]\r\n"
                                  L"resoulution=0\r\n"
                                  L"framenum=1\r\n"
                                  L"screenfmt=0\r\n"
                                  L"recordfmt=0\r\n"
                                  L"recordqualit=0\r\n"
                                  L"audio=0\r\n"
                                  L"outdir=" + WidePath(dir.path() / "桌面") + L"/Tovanel投屏\r\n"
                                  L"adbcontrol=1\r\n"
                                  L"AndroidOverTime=0\r\n"
                                  L"AndroidGuide=1\r\n"
                                  L"fullrender=0\r\n"
                                  L"lockrender=1\r\n"
                                  L"autowifiadb=1\r\n"
                                  L"quicktimeclose=0\r\n"
                                  L"knowtip=0\r\n"
                                  L"keyboard=0\r\n";
    EXPECT_EQ(ReadBytes(file), Utf16LeProfile(expected));

    // The next start finds the flag and does not run the probe again.
    MirrorSetting again = Loaded(FakeProbe("exit 0"));
    // The log still has its one line. A stored 0 is an answer like any other and does not make the
    // program probe again.
    EXPECT_EQ(ReadBytes(probeLog), "run:" + file.string() + "\n");
    EXPECT_FALSE(again.HwEncoderFlag);
}

TEST_F(MirrorSettingTest, ChangedValuesSurviveARestartAndSaveAgainByteForByte) {
    MirrorSetting s = Loaded(L"/nonexistent/probe");
    // Each value set here differs from its default, so a key that was not saved or not loaded
    // would show up as the default below.
    s.resoulution = 3;
    s.framenum = 2;
    s.screenfmt = 1;
    s.recordfmt = 4;
    s.recordqualit = 2;
    s.audio = 1;
    s.AndroidOverTime = 2;
    s.outdir = L"/media/u/录屏 文件夹/Tovanel投屏";
    s.HwEncoderFlag = true;
    s.adbcontrol = false;
    s.AndroidGuide = false;
    s.fullrender = true;
    s.lockrender = false;
    s.autowifiadb = false;
    s.quicktimeclose = true;
    s.knowtip = 7;
    s.keyboard = true;
    ASSERT_TRUE(s.Save());
    const std::string saved = ReadBytes(file);

    MirrorSetting r = Loaded(FakeProbe("exit 0"));
    EXPECT_FALSE(fs::exists(probeLog));  // the flag is in the file
    EXPECT_EQ(r.resoulution, 3);
    EXPECT_EQ(r.framenum, 2);
    EXPECT_EQ(r.screenfmt, 1);
    EXPECT_EQ(r.recordfmt, 4);
    EXPECT_EQ(r.recordqualit, 2);
    EXPECT_EQ(r.audio, 1);
    EXPECT_EQ(r.AndroidOverTime, 2);
    EXPECT_EQ(r.outdir, L"/media/u/录屏 文件夹/Tovanel投屏");
    EXPECT_TRUE(r.HwEncoderFlag);
    EXPECT_FALSE(r.adbcontrol);
    EXPECT_FALSE(r.AndroidGuide);
    EXPECT_TRUE(r.fullrender);
    EXPECT_FALSE(r.lockrender);
    EXPECT_FALSE(r.autowifiadb);
    EXPECT_TRUE(r.quicktimeclose);
    EXPECT_EQ(r.knowtip, 7);
    EXPECT_TRUE(r.keyboard);
    ASSERT_TRUE(r.Save());
    // Loading and saving without a change gives the same bytes, the Chinese folder name included.
    EXPECT_EQ(ReadBytes(file), saved);
}

TEST_F(MirrorSettingTest, LoadedValuesOutsideTheirRangeBecomeZero) {
    struct Case {
        const wchar_t* line;  // "" for nothing stored
        // A pointer to member lets one loop check different fields: s.*c.field reads the field
        // named in the row.
        int32_t MirrorSetting::*field;
        int32_t expected;
    };
    // The ranges start at 0 and end at the last known index. framenum=5 lies above 2 and becomes
    // 0, while a missing or empty key leaves the default 1. So a bad value and no value end
    // differently.
    const Case cases[] = {
        {L"audio=1", &MirrorSetting::audio, 1},
        {L"audio=7", &MirrorSetting::audio, 0},
        {L"framenum=5", &MirrorSetting::framenum, 0},  // 30 fps, not the default 60
        {L"framenum=-1", &MirrorSetting::framenum, 0},
        {L"framenum=2", &MirrorSetting::framenum, 2},
        {L"", &MirrorSetting::framenum, 1},
        {L"framenum=", &MirrorSetting::framenum, 1},  // empty keeps the default
        {L"framenum=x", &MirrorSetting::framenum, 0},  // not a number reads 0
        {L"resoulution=3", &MirrorSetting::resoulution, 3},
        {L"resoulution=4", &MirrorSetting::resoulution, 0},
        {L"screenfmt=3", &MirrorSetting::screenfmt, 0},
        {L"recordfmt=4", &MirrorSetting::recordfmt, 4},
        {L"recordfmt=5", &MirrorSetting::recordfmt, 0},
        {L"recordqualit=3", &MirrorSetting::recordqualit, 0},
        {L"AndroidOverTime=3", &MirrorSetting::AndroidOverTime, 0},
        {L"AndroidOverTime=2", &MirrorSetting::AndroidOverTime, 2},
        {L"knowtip=-5", &MirrorSetting::knowtip, -5},  // no range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CodePage::WideToUtf8(c.line));
        // The flag is written along with the tested line, so that Load has no reason to start a
        // probe.
        WriteBytes(file, Utf16LeProfile(std::wstring(L"[APP]\r\nHwEncoderFlag=1\r\n[PUBLIC]\r\n") + c.line + L"\r\n"));
        MirrorSetting s = Loaded(L"/nonexistent/probe");
        EXPECT_EQ(s.*c.field, c.expected);
    }
}

TEST_F(MirrorSettingTest, HardwareEncoderFlagDecidesWhetherTheProbeRuns) {
    struct Case {
        const char* stored;  // null: no key
        bool probeRuns;
        bool expected;  // with a probe that writes nothing
    };
    // A stored number other than -1 settles the matter: 2 counts as on, and abc reads as 0 and so
    // as off. -1, an empty value and a missing key are treated as no answer, and the probe runs.
    const Case cases[] = {
        {"1", false, true}, {"2", false, true}, {"0", false, false}, {"abc", false, false},
        {"-1", true, false}, {"", true, false},  {nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        // The log outlives the turn of the loop. Left in place, a run from an earlier case would
        // pass for one of this case.
        fs::remove(probeLog);
        std::wstring text = L"[APP]\r\n";
        if (c.stored) text += L"HwEncoderFlag=" + CodePage::Utf8ToWide(c.stored) + L"\r\n";
        WriteBytes(file, Utf16LeProfile(text));
        MirrorSetting s = Loaded(FakeProbe("exit 0"));
        EXPECT_EQ(fs::exists(probeLog), c.probeRuns);
        EXPECT_EQ(s.HwEncoderFlag, c.expected);
    }
}

TEST_F(MirrorSettingTest, WhatTheProbeWritesIsReadBack) {
    // The real probe, told to try an encoder every FFmpeg build has, finds a
    // working one and writes 1 into the very file being loaded.
    const std::string realProbe = (testsupport::BinDir() / "CheckHwEncoderEnv").string();
    // exec puts the real probe in the place of the script, and "$1" is the path that Load passed.
    // The unknown encoder is tried first and skipped, then mpeg4 works and the flag becomes 1.
    MirrorSetting s = Loaded(FakeProbe("exec '" + realProbe + "' \"$1\" --try=nosuch_encoder,mpeg4"));
    EXPECT_TRUE(s.HwEncoderFlag);
    CFileIni ini;
    ini.SetFile(WidePath(file).c_str());
    ini.SetSection(L"APP");
    // Read by a separate reader with -1 as its default, so a flag that never reached the file
    // cannot pass for a stored one.
    EXPECT_EQ(ini.ReadInt(L"HwEncoderFlag", -1), 1);
}

TEST_F(MirrorSettingTest, TheRealProbeBesideTheProgramWritesAFlag) {
    // Not made through Loaded, which would replace the default probe path that this test is about.
    MirrorSetting s;
    EXPECT_EQ(s.GetProbeProgram(), WidePath(testsupport::BinDir() / "CheckHwEncoderEnv"));
    s.SetFile(WidePath(file).c_str());
    s.Load();
    CFileIni ini;
    ini.SetFile(WidePath(file).c_str());
    ini.SetSection(L"APP");
    const int flag = ini.ReadInt(L"HwEncoderFlag", -1);
    ASSERT_TRUE(flag == 0 || flag == 1) << flag;  // 1 only on a PC with a working hardware encoder
    // Either flag is fine, as the result depends on the PC. What must hold is that the loaded
    // setting agrees with the file.
    EXPECT_EQ(s.HwEncoderFlag, flag == 1);
}

TEST_F(MirrorSettingTest, AHangingOrMissingProbeLeavesHardwareEncodingOff) {
    MirrorSetting hanging;
    // With exec, sleep takes over the script's own process, so ending that process ends the sleep
    // too and leaves no child behind.
    hanging.SetProbeProgram(FakeProbe("exec sleep 600"));
    hanging.SetProbeTimeoutMs(300);
    hanging.SetFile(WidePath(file).c_str());
    const auto start = std::chrono::steady_clock::now();
    hanging.Load();
    // The probe would hang for ten minutes: its time-out ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::Ceiling(std::chrono::seconds(10)));
    EXPECT_FALSE(hanging.HwEncoderFlag);

    MirrorSetting missing = Loaded(WidePath(dir.path() / "no-such-probe"));
    EXPECT_FALSE(missing.HwEncoderFlag);
    // Saving turns the failed probe into a stored 0, and with a stored 0 the next start does not
    // probe again.
    ASSERT_TRUE(missing.Save());
    CFileIni ini;
    ini.SetFile(WidePath(file).c_str());
    ini.SetSection(L"APP");
    // The default "none" tells a missing key from a stored 0, which a numeric read with default 0
    // could not do.
    EXPECT_EQ(ini.ReadString(L"HwEncoderFlag", L"none"), L"0");
}

TEST_F(MirrorSettingTest, AutostartFollowsTheAutostartEntryAndNeverTheFile) {
    // The file claims autostart while no entry exists. The flag comes out false, so the key is not
    // read.
    WriteBytes(file, Utf16LeProfile(L"[APP]\r\nHwEncoderFlag=0\r\n[PUBLIC]\r\nautostart=1\r\n"));
    EXPECT_FALSE(Loaded(L"/nonexistent/probe").autostart);

    // The entry lands in the temporary configuration folder set by the fixture, not in the user's
    // own.
    ASSERT_TRUE(SetAutoRun(true, MirrorSetting::kAutoRunName, L"/opt/tovanel/tovanel"));
    MirrorSetting on = Loaded(L"/nonexistent/probe");
    EXPECT_TRUE(on.autostart);
    on.autostart = false;  // only the settings window changes the entry
    ASSERT_TRUE(on.Save());
    // Save changed neither the entry nor the old key in the file, although the field was set to
    // false before it.
    EXPECT_TRUE(IsAutoRun(MirrorSetting::kAutoRunName));
    CFileIni ini;
    ini.SetFile(WidePath(file).c_str());
    ini.SetSection(L"PUBLIC");
    EXPECT_EQ(ini.ReadString(L"autostart", L""), L"1");  // left as it was

    ASSERT_TRUE(SetAutoRun(false, MirrorSetting::kAutoRunName, L"/opt/tovanel/tovanel"));
    EXPECT_FALSE(Loaded(L"/nonexistent/probe").autostart);
}

TEST(MirrorSettingValues, IndexesMapToSessionAndRecorderValues) {
    MirrorSetting s;
    // Each index is used for the different tables at once, and those have different lengths. Index
    // 3 is a valid size and recording format, but falls back to 30 fps, 3000 ms and png. The
    // screenshot codec has no such fallback and becomes AV_CODEC_ID_NONE while its extension is
    // still png.
    const struct {
        int index;
        int width, height, fps, timeoutMs, codec;
        const wchar_t* shotExt;
        const wchar_t* recordExt;
    } rows[] = {
        {0, 1920, 1080, 30, 3000, AV_CODEC_ID_PNG, L"png", L"mp4"},
        {1, 1280, 720, 60, 10000, AV_CODEC_ID_MJPEG, L"jpg", L"avi"},
        {2, 854, 480, -1, 30000, AV_CODEC_ID_BMP, L"bmp", L"wmv"},
        {3, 2560, 1440, 30, 3000, AV_CODEC_ID_NONE, L"png", L"flv"},
        {4, 1920, 1080, 30, 3000, AV_CODEC_ID_NONE, L"png", L"gif"},
        {-1, 1920, 1080, 30, 3000, AV_CODEC_ID_NONE, L"png", L"mp4"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        // Three of the values are read from fields; the frame rate and the time-out take the index
        // as an argument.
        s.resoulution = s.screenfmt = s.recordfmt = r.index;
        EXPECT_EQ(s.ResolutionSize().width, r.width);
        EXPECT_EQ(s.ResolutionSize().height, r.height);
        EXPECT_EQ(MirrorSetting::FrameRate(r.index), r.fps);
        EXPECT_EQ(MirrorSetting::AndroidTimeout(r.index), r.timeoutMs);
        EXPECT_EQ(s.ScreenshotCodec(), r.codec);
        EXPECT_EQ(s.ScreenshotExtension(), r.shotExt);
        EXPECT_EQ(s.RecordExtension(), r.recordExt);
    }
}

TEST(HwEncoderProbe, WritesTheFlagOrSaysWhyNot) {
    testsupport::TempDir dir;
    const std::wstring probe = CodePage::Utf8ToWide((testsupport::BinDir() / "CheckHwEncoderEnv").string());
    const fs::path file = dir.path() / "config.ini";
    struct Case {
        std::vector<std::wstring> args;
        DWORD exitCode;
        int flag;  // -1: not written
    };
    // Exit code 0 means that the flag was written, be it 1 or 0; an empty list of encoders also
    // gives 0. Wrong or missing arguments end with 2, a file that cannot be written with 3, and in
    // both cases no flag appears.
    const Case cases[] = {
        {{WidePath(file), L"--try=mpeg4"}, 0, 1},
        {{WidePath(file), L"--try=nosuch_encoder"}, 0, 0},
        {{WidePath(file), L"--try="}, 0, 0},
        {{WidePath(file), L"--bogus"}, 2, -1},
        {{}, 2, -1},
        {{WidePath(dir.path() / "missing-folder" / "config.ini")}, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no arguments)" : CodePage::WideToUtf8(c.args.back()));
        // Removes the flag of the case before, so that -1 below really means that this run wrote
        // nothing.
        fs::remove(file);
        CChildProcess child;
        ASSERT_EQ(child.StartProcess(probe, c.args, true), CHILD_START_OK);
        // No row expects 99, so an exit code that was never filled in would be noticed.
        DWORD code = 99;
        ASSERT_TRUE(child.WaitFor(60000, &code));
        EXPECT_EQ(code, c.exitCode);
        CFileIni ini;
        ini.SetFile(WidePath(file).c_str());
        ini.SetSection(L"APP");
        EXPECT_EQ(ini.ReadInt(L"HwEncoderFlag", -1), c.flag);
    }
}

}  // namespace
