// The whole program with simulated phones, driven by real clicks: the real
// binary (installed in a folder of its own with the fake adb beside it as
// "adb") on the test's Xvfb in the "pc" side of a network namespace pair; a
// cable phone listed on the device page is mirrored, its picture read back
// from the screen, then closing the program with the frame open asks and ends
// it; a recording and a screenshot made with the mirror frame's buttons are
// decoded; a Wi-Fi phone (the companion app, in the pair's "phone" side,
// finding the PC by multicast DNS) and an iPhone (through the AirPlay
// stand-in's control socket) join the cable phone, all three mirrored at once.
// Screenshots of the running program are kept as test artefacts.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "ProgramHarness.h"
#include "support/CiPolicy.h"
#include "support/Waits.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const char* const kTitle = "Tovanel投屏";

int ColourfulPixels(const QImage& image) {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) pixels.push_back(image.pixel(x, y) & 0xFFFFFF);
    return e2e::ColourfulPixels(pixels);
}

class MirrorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pair.Ok()) TOVANEL_SKIP_UNLESS_CI("no network namespaces: " << pair.Error());
        if (!fs::exists("/usr/bin/xdotool")) TOVANEL_SKIP_UNLESS_CI("xdotool is not installed");
        ASSERT_TRUE(x.Ok());
    }
    void MirrorCablePhone(ProgramProcess& program) {
        std::string why;
        ASSERT_TRUE(run.StartAndMirror(program, pair, x, why)) << why << "\n" << program.Output();
    }
    // Answers the program's question with its OK button once the question is
    // on the screen: its window mapped by the X server (the program knows it
    // before the X server shows it) and drawn there, its light panel above
    // whatever lies below. A screenshot of it goes to artefact when named.
    void ConfirmQuestion(ProgramProcess& program, const std::string& artefact) {
        int qx = 0, qy = 0, qw = 0, qh = 0, bx = 0, by = 0, bw = 0, bh = 0;
        // Asked afresh each time: the box may still take its size.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return run.driver.WaitRect("window LAYOUTGLOBAL:XML_TIP", qx, qy, qw, qh, 1000) &&
                   x.ShownAt(program.Pid(), qx, qy, qw, qh);
        })) << program.Output();
        ASSERT_TRUE(run.driver.WaitRect("find btn_ok", bx, by, bw, bh, 30000)) << program.Output();
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            const std::vector<uint32_t> panel = x.Grab(qx + qw / 4, qy + qh / 3, qw / 2, 4);
            int light = 0;
            for (uint32_t p : panel) light += ((p >> 16) & 0xFF) > 220 && ((p >> 8) & 0xFF) > 220 && (p & 0xFF) > 220;
            return !panel.empty() && light > static_cast<int>(panel.size()) / 2;
        }));
        if (!artefact.empty()) x.SaveScreen(ArtefactDir() / artefact);
        ASSERT_TRUE(ClickAt(bx + bw / 2, by + bh / 2));
    }

    // Closing with a frame open asks; confirming ends the program with 0.
    void CloseConfirmed(ProgramProcess& program) {
        const XWindowId main = x.WaitWindow(kTitle, program.Pid(), 30000);
        ASSERT_TRUE(x.SendDeleteWindow(main));
        ASSERT_NO_FATAL_FAILURE(ConfirmQuestion(program, "e2e-close-question.png"));
        int code = -2;
        ASSERT_TRUE(program.WaitExit(60000, &code)) << program.Output();
        EXPECT_EQ(code, 0) << program.Output();
        // The frames' sessions were ended first, then everything in order.
        const std::vector<std::string> shutdown = {"stop message loop", "stop main window", "stop application",
                                                   "stop sockets", "stop crash reporting"};
        EXPECT_TRUE(program.WaitLine(shutdown.back(), 30000)) << program.Output();
        EXPECT_EQ(InOrder(program.Lines(), shutdown), shutdown) << program.Output();
    }

    // The frame's end button asks first; confirmed, the frame goes.
    void CloseFrame(ProgramProcess& program, XWindowId frame) {
        ASSERT_TRUE(run.Click(CablePhoneRun::In("find btn_close", frame)));
        ASSERT_NO_FATAL_FAILURE(ConfirmQuestion(program, ""));
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            const std::vector<XWindowId> shown = x.FindWindows(CablePhoneRun::kFrameTitle, program.Pid(), true);
            return std::find(shown.begin(), shown.end(), frame) == shown.end();
        })) << program.Output();
    }

    // Clicks the toolbar's down arrow until the named button lies wholly
    // within the frame's picture rows (the toolbar's visible part).
    bool ScrollToolbarTo(const std::string& name) { return ScrollFrameToolbarTo(run, name); }

    testsupport::NetnsPair pair;
    XServer x;
    CablePhoneRun run;
};

TEST_F(MirrorEndToEnd, CablePhoneIsMirroredThroughRealClicksAndClosingAsksFirst) {
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(MirrorCablePhone(program));
    ASSERT_NO_FATAL_FAILURE(CloseConfirmed(program));
}

TEST_F(MirrorEndToEnd, CableWifiAndIPhoneMirroredAtOnceAndEachFrameEndsItsSession) {
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(MirrorCablePhone(program));
    // The frames open over the main window; each, once it has taken its
    // picture's shape, is put beside the last (in rows) as the user would drag
    // them, so that all pictures show at once. The phones' pictures:
    const double cableRatio = 160.0 / 96, wifiRatio = 160.0 / 96, iphoneRatio = 640.0 / 360;
    int nextLeft = 0, rowTop = 0, rowBottom = 0;
    auto putAside = [&](XWindowId frame) {
        int fx = 0, fy = 0, fw = 0, fh = 0;
        ASSERT_TRUE(x.Geometry(frame, fx, fy, fw, fh));
        if (nextLeft + fw > x.ScreenWidth()) {
            nextLeft = 0;
            rowTop = rowBottom;
        }
        ASSERT_LE(nextLeft + fw, x.ScreenWidth()) << "a frame wider than the screen";
        ASSERT_LE(rowTop + fh, x.ScreenHeight()) << "the frames do not fit on the screen side by side";
        ASSERT_TRUE(x.Move(frame, nextLeft, rowTop));
        nextLeft += fw;
        rowBottom = std::max(rowBottom, rowTop + fh);
    };
    const XWindowId cable = run.WaitNewFrame(x, program.Pid(), {}, 30000);
    ASSERT_NE(cable, 0u);
    ASSERT_TRUE(run.FrameShowsPicture(x, cable, 60000, cableRatio)) << program.Output();
    ASSERT_NO_FATAL_FAILURE(putAside(cable));

    // The Wi-Fi phone finds the PC by multicast DNS, as the companion app does,
    // and asks to connect; its frame shows the request with the phone's name,
    // the user accepts it and the phone's picture comes. The phone streams for
    // about five minutes (a Wi-Fi phone that falls silent is let go by the
    // program); closing its frame ends it earlier.
    // The request closes its frame by itself after ten seconds: on a machine
    // so loaded that they ran out before the click landed, the phone (refused)
    // ends and asks again, as its user would have it do.
    std::unique_ptr<ProgramProcess> wifiRun;
    XWindowId wifiFrame = 0;
    std::vector<XWindowId> seenFrames{cable};
    bool accepted = false;
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
        int refused = 0;
        if (wifiRun) {
            ASSERT_TRUE(wifiRun->WaitExit(60000, &refused)) << wifiRun->Output();
        }
        wifiRun = std::make_unique<ProgramProcess>();
        ProgramProcess& wifi = *wifiRun;
        ASSERT_TRUE(wifi.Start(pair.In("phone", {BinPath("companionpeer"), "--discover", "_vavaroro._rar.avozo.",
                                                 "--name", "Pixel 7", "--frames", "9000", "--audio-packets", "9000"}),
                               {}));
        ASSERT_TRUE(wifi.WaitLine("found 10.77.0.1 ", 120000)) << wifi.Output() << program.Output();
        wifiFrame = run.WaitNewFrame(x, program.Pid(), seenFrames, 60000);
        ASSERT_NE(wifiFrame, 0u) << wifi.Output() << program.Output();
        seenFrames.push_back(wifiFrame);
        const auto nameShown = [&] {
            return run.driver.Ask(CablePhoneRun::In("text edit_devicename", wifiFrame)).find("Pixel 7") !=
                   std::string::npos;
        };
        ASSERT_TRUE(testsupport::WaitUntil([&] { return nameShown() || wifi.WaitExit(0, &refused); }))
            << run.driver.Ask(CablePhoneRun::In("text edit_devicename", wifiFrame));
        if (!nameShown()) continue;  // the request ran out before its name was even read
        if (attempt == 0) x.SaveScreen(ArtefactDir() / "e2e-wifi-request.png");
        // Accepted, the phone prints the stream parameters it got; refused, it ends.
        const auto gotParameters = [&] {
            for (const std::string& line : wifi.Lines())
                if (line.rfind("found ", 0) != 0 && line.rfind("companionpeer:", 0) != 0) return true;
            return false;
        };
        accepted = run.Click(CablePhoneRun::In("find btn_access", wifiFrame)) &&
                   testsupport::WaitUntil([&] { return gotParameters() || wifi.WaitExit(0, &refused); }) &&
                   gotParameters();
    }
    ASSERT_TRUE(accepted) << wifiRun->Output() << program.Output();
    ProgramProcess& wifi = *wifiRun;
    ASSERT_TRUE(run.FrameShowsPicture(x, wifiFrame, 60000, wifiRatio)) << wifi.Output() << program.Output();
    ASSERT_NO_FATAL_FAILURE(putAside(wifiFrame));

    // The iPhone mirrors through the AirPlay stand-in; its frame opens by itself.
    ProgramProcess iphone;
    ASSERT_TRUE(iphone.Start({BinPath("airplaysim"), "--socket", CablePhoneRun::AirPlayControl(), "--name",
                              "iPhone 15", "--size", "640x360", "--frames", "30"},
                             run.Environment()));
    ASSERT_TRUE(iphone.WaitLine("connected ", 120000)) << iphone.Output() << program.Output();
    const XWindowId iphoneFrame = run.WaitNewFrame(x, program.Pid(), {cable, wifiFrame}, 60000);
    ASSERT_NE(iphoneFrame, 0u) << iphone.Output() << program.Output();
    // Placed by the program once its session runs: moved aside after that.
    ASSERT_TRUE(run.FrameShowsPicture(x, iphoneFrame, 60000, iphoneRatio)) << iphone.Output() << program.Output();
    ASSERT_NO_FATAL_FAILURE(putAside(iphoneFrame));

    // All three at once, each in its own frame.
    for (const auto& [frame, ratio] :
         {std::pair{cable, cableRatio}, std::pair{wifiFrame, wifiRatio}, std::pair{iphoneFrame, iphoneRatio}})
        EXPECT_TRUE(run.FrameShowsPicture(x, frame, 60000, ratio)) << "frame " << frame << "\n" << program.Output();
    x.SaveScreen(ArtefactDir() / "e2e-three-phones.png");

    // Closing a frame ends its phone's session: the iPhone hears that
    // mirroring ended, the companion app that its video connection closed.
    int code = -2;
    ASSERT_NO_FATAL_FAILURE(CloseFrame(program, iphoneFrame));
    EXPECT_TRUE(iphone.WaitLine("ended", 60000)) << iphone.Output() << program.Output();
    ASSERT_TRUE(iphone.WaitExit(60000, &code));
    EXPECT_EQ(code, 0) << iphone.Output();
    ASSERT_NO_FATAL_FAILURE(CloseFrame(program, wifiFrame));
    ASSERT_TRUE(wifi.WaitExit(60000, &code)) << wifi.Output() << program.Output();
    EXPECT_EQ(code, 0) << wifi.Output();
    const auto framesLeft = [&] { return x.FindWindows(CablePhoneRun::kFrameTitle, program.Pid(), true); };
    EXPECT_TRUE(testsupport::WaitUntil([&] { return framesLeft() == std::vector<XWindowId>{cable}; }));

    // The cable phone's frame is still open: closing the program asks.
    ASSERT_NO_FATAL_FAILURE(CloseConfirmed(program));
}

TEST_F(MirrorEndToEnd, ScreenshotAndRecordingFromTheFrameButtonsDecode) {
    // A phone whose picture keeps coming (for about a minute), as a real one
    // does while the user records.
    run.SetPhoneStream("frames=2000\ninterval_ms=30\naudio_packets=6\nname=Galaxy S21\n");
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(MirrorCablePhone(program));

    // A screenshot: a PNG of the phone's picture.
    ASSERT_TRUE(ScrollToolbarTo("btn_screenshot"));
    ASSERT_TRUE(run.Click("find btn_screenshot"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !FilesWithExtension(run.OutDir(), ".png").empty(); }))
        << program.Output();
    const fs::path shot = FilesWithExtension(run.OutDir(), ".png").front();
    QImage image;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return image.load(QString::fromStdString(shot.string())); }));
    EXPECT_GT(ColourfulPixels(image), image.width() * image.height() / 40);

    // Right after it a recording (the click after a screenshot was once
    // lost), started and stopped with one button: the button counts the
    // seconds while it runs, and the MP4 it leaves has a video that decodes.
    // The toolbar is taller than the frame: its lower buttons are scrolled to
    // with its down arrow first, as a user does.
    ASSERT_TRUE(ScrollToolbarTo("btn_screenrecord"));
    ASSERT_TRUE(run.Click("find btn_screenrecord"));
    x.SaveScreen(ArtefactDir() / "e2e-recording.png");
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const std::string text = run.driver.Ask("text btn_screenrecord");
        return text.rfind("ok 00:00:", 0) == 0 && text != "ok 00:00:00" && text != "ok 00:00:01";
    })) << run.driver.Ask("text btn_screenrecord") << "\n" << program.Output();
    ASSERT_TRUE(run.Click("find btn_screenrecord"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return run.driver.Ask("text btn_screenrecord") == "ok 录制"; }))
        << program.Output();
    const std::vector<fs::path> movies = FilesWithExtension(run.OutDir(), ".mp4");
    ASSERT_EQ(movies.size(), 1u) << program.Output();
    const fs::path movie = movies.front();
    testsupport::ProcessResult probe;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        probe = testsupport::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", movie.string()},
                                        std::chrono::seconds(60));
        return probe.exitCode == 0 && std::atoi(probe.output.c_str()) > 0;
    })) << probe.output;
    ASSERT_NO_FATAL_FAILURE(CloseConfirmed(program));
}

}  // namespace
