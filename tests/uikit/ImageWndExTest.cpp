// The asynchronous image control: pictures over loopback HTTP and from
// "file:///" paths, both download back-ends with their retries, the body cap,
// a stop in the middle of a slow body, the circle crop, and the control's
// attributes and host hand-over.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QWidget>
#include <chrono>

#include "ToolkitTestSupport.h"
#include "foundation/ui/UserMessages.h"
#include "support/HttpTestServer.h"
#include "uikit/controls/CASyncBitmap.h"
#include "uikit/controls/CLoadFile.h"
#include "uikit/controls/SImageWndEx.h"

using namespace SOUI;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

namespace {

// Widens byte by byte without decoding, which is right for plain ASCII such as the loopback URLs
// used here.
SStringW Wide(const std::string& s) { return SStringW(std::wstring(s.begin(), s.end()).c_str()); }

// PNG is lossless, so tests can compare the decoded colour exactly.
std::string PngBytes(const QColor& color, int w = 20, int h = 10) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The control fills the top left 40 by 40 of a white 80 by 80 window: (20, 20) is its centre and
// (60, 60) lies outside it.
const char* kLayout = R"(<?xml version="1.0" encoding="utf-8"?>
<SOUI title="imgex test" width="80" height="80">
  <root colorBkgnd="#ffffff">
    <imgex name="img" pos="0,0,40,40" url_retries="1"/>
  </root>
</SOUI>)";

class ImageWndExTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before any test creates a host, because the layout refers to the class by its
        // tag.
        tk::App()->RegisterWindowClass<SImageWndEx>();
        res.Write("LAYOUT", "imgex_test", kLayout);
    }
    tk::Resources res;
};

// Builds a task that the test runs directly on its own thread through Run. A retry is one round
// over both back-ends, so the default of 3 can cause up to six requests. The long timeouts keep a
// slow machine from adding failures.
std::shared_ptr<CLoadFile> MakeTask(const std::string& url, const std::shared_ptr<CASyncBitmap>& holder,
                                    int retries = 3) {
    auto task = std::make_shared<CLoadFile>(nullptr, std::wstring(url.begin(), url.end()), holder, 0);
    task->m_retries = retries;
    task->m_connectTimeoutMs = 20000;
    task->m_receiveTimeoutMs = 20000;
    return task;
}

}  // namespace

TEST_F(ImageWndExTest, DownloadedPictureIsPaintedAfterTheHostPassesTheMessageOn) {
    const std::string png = PngBytes(QColor(255, 0, 0));
    HttpTestServer server([&](const HttpRequest&) {
        HttpResponse r;
        r.body = png;
        r.headers.push_back({"Content-Type", "image/png"});
        return r;
    });
    ASSERT_TRUE(server.ok());
    SHostWnd host(L"LAYOUT:imgex_test");
    ASSERT_NE(host.Create(nullptr, WS_VISIBLE), nullptr);
    auto* img = host.FindChildByName2<SImageWndEx>(L"img");
    ASSERT_NE(img, nullptr);
    // Setting the attribute starts the download; the loop below only waits for it.
    img->SetAttribute(L"url", Wide(server.base() + "/a.png"));
    // The holder is shared with the control, so the test can watch the loading state without
    // touching the task.
    auto holder = img->GetHolder();
    // The loaded state can be set before the control has repainted, which is why the painted pixel
    // is polled separately further down.
    ASSERT_TRUE(tk::PumpUntil([&] { return holder->HasState(CASyncBitmap::kStateLoaded); }, 30000));
    EXPECT_EQ(server.requestCount(), 1u);
    ASSERT_FALSE(holder->GetBitmap().isNull());
    EXPECT_EQ(holder->GetBitmap().size(), QSize(20, 10));
    // The posted message reaches the control through its host and repaints it.
    ASSERT_TRUE(tk::PumpUntil(
        [&] {
            QImage shot = host.GetHostWidget()->grab().toImage();
            return shot.pixelColor(20, 20) == QColor(255, 0, 0);
        },
        30000));
    QImage shot = host.GetHostWidget()->grab().toImage();
    // Outside the control the white background must show, so the red came from the control alone.
    EXPECT_EQ(shot.pixelColor(60, 60), QColor(255, 255, 255));

    // An empty URL drops the picture at once.
    img->SetAttribute(L"url", L"");
    // Checked without pumping events, as the picture is dropped inside the SetAttribute call
    // itself.
    EXPECT_TRUE(holder->GetBitmap().isNull());
    host.DestroyWindow();
}

TEST_F(ImageWndExTest, HostDropsTheMessageOfAControlThatIsGone) {
    SHostWnd host(L"LAYOUT:imgex_test");
    ASSERT_NE(host.Create(), nullptr);
    auto* img = host.FindChildByName2<SImageWndEx>(L"img");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(host.FindLiveControl(reinterpret_cast<LPARAM>(img)), img);
    // Saved as a plain number before the control is destroyed. From here on it is only compared
    // with live controls and not used as a pointer.
    LPARAM stale = reinterpret_cast<LPARAM>(img);
    img->GetParent()->DestroyChild(img);
    EXPECT_EQ(host.FindLiveControl(stale), nullptr);
    // Posting succeeds because the host window still exists; that the control is gone matters only
    // when the message is handled.
    EXPECT_TRUE(::PostMessageW(host.m_hWnd, UM_IMAGE_LOADED, 0, stale));
    tk::Pump(50);  // nothing to crash on
    host.DestroyWindow();
}

TEST(CLoadFileTest, BothBackEndsTryThreeTimesAndTheBodyIsCapped) {
    // Larger than the cap: once with a length the client sees at once, once
    // streamed without one; neither is kept and each back-end tries thrice.
    const std::string big(CLoadFile::kMaxBodyBytes + 1, 'x');
    for (bool withLength : {true, false}) {
        HttpTestServer server([&](const HttpRequest&) {
            HttpResponse r;
            r.body = big;
            // Without a length header the client learns that the body is too long only while
            // receiving it.
            r.sendContentLength = withLength;
            return r;
        });
        ASSERT_TRUE(server.ok());
        auto holder = std::make_shared<CASyncBitmap>();
        auto task = MakeTask(server.base() + "/big", holder);
        // Run stays on this thread and returns false once the rounds are used up, so the request
        // list is complete afterwards.
        EXPECT_FALSE(task->Run());
        auto requests = server.requests();
        // Three rounds with two back-ends each.
        ASSERT_EQ(requests.size(), 6u) << "with length " << withLength;
        for (size_t i = 0; i < requests.size(); ++i) {
            // Alternating: libcurl as configured, then the second back-end.
            bool second = i % 2 == 1;
            // Requests 0, 2 and 4 come from the first back-end and 1, 3 and 5 from the second,
            // which is recognised by its user agent.
            EXPECT_EQ(requests[i].header("user-agent") == CLoadFile::kSecondAgent, second) << i;
        }
        EXPECT_TRUE(holder->GetBitmap().isNull());
        EXPECT_FALSE(holder->HasState(CASyncBitmap::kStateLoaded));
    }
}

TEST(CLoadFileTest, ABodyThatIsNoImageEndsTheTaskWithoutRetryOrPicture) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK", "not a picture"); });
    ASSERT_TRUE(server.ok());
    auto holder = std::make_shared<CASyncBitmap>();
    // True means that the transfer succeeded, not that there is a picture. Fetching the same bytes
    // again would not help, so neither another round nor the second back-end follows.
    EXPECT_TRUE(MakeTask(server.base() + "/x", holder)->Run());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(holder->GetBitmap().isNull());
}

TEST(CLoadFileTest, RetriesZeroMakesNoAttempt) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK", "x"); });
    ASSERT_TRUE(server.ok());
    auto holder = std::make_shared<CASyncBitmap>();
    // The count is a limit on rounds, so zero reports failure before anything is sent.
    EXPECT_FALSE(MakeTask(server.base() + "/x", holder, 0)->Run());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(CLoadFileTest, DestroyingTheControlDuringASlowBodyReturnsPromptly) {
    tk::App();
    const std::string png = PngBytes(QColor(0, 0, 255));
    HttpTestServer server([&](const HttpRequest&) {
        HttpResponse r;
        // The padding alone is 400 bytes, sent 4 at a time with a second between chunks, and so
        // takes about 100 seconds.
        r.body = png + std::string(400, '\0');
        r.chunkBytes = 4;
        r.chunkDelayMs = 1000;  // well over a minute for the whole body
        return r;
    });
    ASSERT_TRUE(server.ok());
    auto img = std::make_unique<SImageWndEx>();
    // Far above the limit checked below, so a quick return cannot be the work of the receive
    // timeout.
    img->SetAttribute(L"url_torecv", L"600000");
    img->SetUrl(Wide(server.base() + "/slow.png"));
    // This shared reference keeps the holder alive after the control is gone, so it can still be
    // examined at the end.
    auto holder = img->GetHolder();
    // Waits until the server has the request, so that the control is destroyed during a transfer
    // and not before it.
    ASSERT_TRUE(tk::PumpUntil([&] { return server.requestCount() >= 1; }, 30000));
    auto start = std::chrono::steady_clock::now();
    img.reset();  // stops the task, aborts the transfer, joins the worker
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(30));  // the body alone would take over 100 s
    EXPECT_EQ(server.requestCount(), 1u);       // no retry after the stop
    EXPECT_TRUE(holder->GetBitmap().isNull());
}

TEST(CLoadFileTest, FileUrlsKeepTheirAbsolutePathAndNeedTheLowerCasePrefix) {
    tk::App();
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "pic.png").string();
    QImage img(8, 6, QImage::Format_ARGB32);
    img.fill(QColor(0, 128, 0));
    ASSERT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    ASSERT_EQ(path.front(), '/');

    auto holder = std::make_shared<CASyncBitmap>();
    EXPECT_TRUE(MakeTask("file://" + path, holder)->Run());
    ASSERT_FALSE(holder->GetBitmap().isNull());
    EXPECT_EQ(holder->GetBitmap().pixelColor(3, 3), QColor(0, 128, 0));
    EXPECT_TRUE(holder->HasState(CASyncBitmap::kStateLoaded));

    auto other = std::make_shared<CASyncBitmap>();
    // The same existing file as before, so only the upper-case prefix can make this fail.
    EXPECT_FALSE(MakeTask("FILE://" + path, other)->Run());
    // Here the prefix is right but no such file exists. Neither failure may leave a picture in the
    // holder.
    EXPECT_FALSE(MakeTask("file://" + path + ".missing", other)->Run());
    EXPECT_TRUE(other->GetBitmap().isNull());
}

TEST(CASyncBitmapTest, CircleCropHasTransparentCornersAndAnUnchangedCentre) {
    tk::App();
    const std::string png = PngBytes(QColor(10, 200, 30), 40, 40);
    CASyncBitmap holder;
    // The shape is set before loading, and the picture read back afterwards is already cropped.
    holder.SetShape(CASyncBitmap::kShapeCircle);
    ASSERT_TRUE(holder.LoadFromMemory(png.data(), png.size()));
    QImage pic = holder.GetBitmap();
    ASSERT_EQ(pic.size(), QSize(40, 40));
    EXPECT_EQ(pic.format(), QImage::Format_ARGB32);
    // The point (3, 3) is about 24 pixels from the centre, beyond the radius of 20, so it must be
    // clear as well.
    for (QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39), QPoint(3, 3)})
        EXPECT_EQ(qAlpha(pic.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(pic.pixelColor(20, 20), QColor(10, 200, 30));
    // About 19 pixels above the centre, just inside the rim.
    EXPECT_EQ(pic.pixelColor(20, 1), QColor(10, 200, 30));
    // The rim is anti-aliased: somewhere along the diagonal alpha is partial.
    bool partial = false;
    // Walks from the corner towards the centre. The diagonal crosses the rim near pixel 6, where a
    // smooth edge has an alpha strictly between 0 and 255.
    for (int i = 0; i < 20 && !partial; ++i) {
        int a = qAlpha(pic.pixel(i, i));
        partial = a > 0 && a < 255;
    }
    EXPECT_TRUE(partial);

    // A disabled holder keeps nothing.
    holder.SetEnabled(false);
    EXPECT_TRUE(holder.GetBitmap().isNull());
    EXPECT_FALSE(holder.LoadFromMemory(png.data(), png.size()));
}

TEST(CASyncBitmapTest, DecodedSizeIsLimited) {
    tk::App();
    // A tiny PNG that claims 30000 x 30000 pixels (3.6 GB decoded).
    QImage small(1, 1, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // Patch the IHDR width and height (big-endian at offsets 16 and 20) and
    // its CRC (over type and data, offsets 12..28), so only the size is wrong.
    auto put = [&](int at, quint32 v) {
        // The highest byte goes first: 30000 is 0x7530 and is stored as 00 00 75 30.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    };
    put(16, 30000);
    put(20, 30000);
    quint32 crc = 0xffffffffu;
    // Covers 17 bytes: the 4 of the chunk type and the 13 of its data. The stored checksum follows
    // at offset 29.
    for (int i = 12; i < 29; ++i) {
        crc ^= static_cast<quint8>(bytes[i]);
        // The subtraction yields all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // The CRC used by PNG is the complement of the running value. With a wrong one a decoder could
    // reject the file for that reason, and the size limit would not be tested.
    put(29, ~crc);
    CASyncBitmap holder;
    // Loading reports true although no picture is kept, just as a body that is no image counts as
    // a finished task.
    EXPECT_TRUE(holder.LoadFromMemory(bytes.constData(), static_cast<size_t>(bytes.size())));
    EXPECT_TRUE(holder.GetBitmap().isNull());
}

TEST_F(ImageWndExTest, AttributesAndQueuedTasks) {
    SImageWndEx img;
    // Names of attributes ignore case, but this value does not: "Circle" is refused and the shape
    // keeps its default of 1.
    EXPECT_EQ(img.SetAttribute(L"shape", L"Circle"), E_FAIL);
    EXPECT_EQ(img.GetShape(), 1);
    EXPECT_EQ(img.SetAttribute(L"SHAPE", L"circle"), S_OK);
    EXPECT_EQ(img.GetShape(), 0);
    EXPECT_EQ(img.SetAttribute(L"filter", L"HIGH"), E_FAIL);
    EXPECT_EQ(img.SetAttribute(L"filter", L"high"), S_OK);
    EXPECT_EQ(img.GetFilterQuality(), 3);
    // Hexadecimal text is accepted as a number, and S_FALSE still means that the value was stored,
    // as the next check shows.
    EXPECT_EQ(img.SetAttribute(L"url_retries", L"0x0"), S_FALSE);
    EXPECT_EQ(img.GetRetries(), 0);
    EXPECT_EQ(img.SetAttribute(L"keepSkinRatio", L"FALSE"), S_OK);
    EXPECT_FALSE(img.GetKeepSkinRatio());
    // "FALSE" in capitals switched the option off above, while "yes" switches it on.
    EXPECT_EQ(img.SetAttribute(L"keepSkinRatio", L"yes"), S_OK);
    EXPECT_TRUE(img.GetKeepSkinRatio());

    // Same URL twice: one task with url_changeLoad, two without.
    img.SetAttribute(L"url_changeLoad", L"1");
    img.SetUrl(L"file:///nowhere/a.png");
    img.SetUrl(L"file:///nowhere/a.png");
    // The counts below build on each other: 1 here, 2 after the repeated URL, 3 after the first
    // scale change, and still 3 after the second.
    EXPECT_EQ(img.GetQueuedCount(), 1);
    img.SetAttribute(L"url_changeLoad", L"0");
    img.SetUrl(L"file:///nowhere/a.png");
    EXPECT_EQ(img.GetQueuedCount(), 2);
    // A scale change fetches again unless url_changeLoad is on.
    img.OnScaleChanged(150);
    EXPECT_EQ(img.GetQueuedCount(), 3);
    img.SetAttribute(L"url_changeLoad", L"1");
    img.OnScaleChanged(200);
    EXPECT_EQ(img.GetQueuedCount(), 3);
}

TEST(SImageWndExRatio, SkinKeepsItsRatio) {
    struct Case {
        CRect rc;
        int w, h;
        CRect want;
    } cases[] = {
        {CRect(0, 0, 40, 40), 100, 50, CRect(0, 10, 40, 30)},
        {CRect(0, 0, 200, 200), 100, 50, CRect(50, 75, 150, 125)},
        {CRect(10, 10, 30, 110), 50, 100, CRect(10, 40, 30, 80)},
    };
    // A 100 by 50 picture in 40 by 40 shrinks to 40 by 20 with 10 free above and below. In 200 by
    // 200 it is not enlarged, only centred, starting at 50,75. A 50 by 100 picture in a 20 by 100
    // area becomes 20 by 40, with 30 free above and below.
    for (const Case& c : cases) EXPECT_EQ(SImageWndEx::KeepRatioRect(c.rc, c.w, c.h), c.want);
}
