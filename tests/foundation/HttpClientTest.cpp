// The HTTP client against real servers on loopback: plain and TLS.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "foundation/http/CCurlHttpPost.h"
#include "foundation/http/CCurlHttpQuery.h"
#include "platform/DebugOutput.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/Waits.h"

using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

namespace {

// The client's connect and total time-outs for requests that must succeed:
// they only bound a hang, so they are the tests' scaled ceiling.
int Bound() { return testsupport::CeilingMs(); }

// Cuts each wide character down to one byte, which is enough for the plain ASCII messages of
// libcurl that the tests print and compare.
std::string LastErr(CCurlHttpBase& http) {
    std::wstring w = http.getLastErr();
    return std::string(w.begin(), w.end());
}

// Picks the canned answer by request target. A target without an entry gets status 200 with the
// target itself as body.
HttpResponse Routes(const HttpRequest& req) {
    if (req.target == "/hello") return HttpResponse::Status(200, "OK", "hello body");
    if (req.target == "/missing") return HttpResponse::Status(404, "Not Found", "no such page");
    if (req.target == "/empty") return HttpResponse::Status(200, "OK");
    if (req.target == "/echo") return HttpResponse::Status(200, "OK", req.method + ":" + req.body);
    if (req.target == "/moved") {
        HttpResponse r = HttpResponse::Status(302, "Found", "see /hello");
        r.headers.push_back({"Location", "/hello"});
        return r;
    }
    if (req.target == "/stall") {
        HttpResponse r;
        r.neverAnswer = true;
        return r;
    }
    // Six bytes sent one at a time with 100 ms between them take about half a second, longer than
    // the 300 ms limit used in the time-out test.
    if (req.target == "/slow") {
        HttpResponse r = HttpResponse::Status(200, "OK", std::string(6, 's'));
        r.chunkBytes = 1;
        r.chunkDelayMs = 100;
        return r;
    }
    return HttpResponse::Status(200, "OK", req.target);
}

TEST(HttpClient, GetReturnsBodyAndKeepsStatusForEveryResponse) {
    HttpTestServer server(Routes);
    ASSERT_TRUE(server.ok());
    struct Case {
        const char* path;
        long status;
        const char* body;
    } cases[] = {
        {"/hello", 200, "hello body"},
        {"/missing", 404, "no such page"},  // a complete error response is still a completed transfer
        {"/empty", 200, ""},
        {"/moved", 302, "see /hello"},      // redirects are not followed
    };
    for (const Case& c : cases) {
        // A new client for each case, so no status or body can be left over from the one before.
        CCurlHttpQuery http((server.base() + c.path).c_str(), "", Bound(), Bound(), false);
        ASSERT_TRUE(http.perform()) << c.path << " " << LastErr(http);
        EXPECT_EQ(http.getResponseCode(), c.status) << c.path;
        EXPECT_EQ(std::string(http.getResponseData()), c.body) << c.path;
        // Checked apart from the text, since the string comparison stops at the first zero byte
        // and would miss extra data behind it.
        EXPECT_EQ(http.getResponseSize(), strlen(c.body)) << c.path;
        EXPECT_TRUE(http.isFinished());
        EXPECT_EQ(http.getLastErr(), std::wstring());
    }
    const auto reqs = server.requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].header("cache-control"), "no-cache");
    EXPECT_EQ(reqs[0].header("connection"), "keep-alive");
}

TEST(HttpClient, PostSendsTheFormTextAndReusesTheObject) {
    HttpTestServer server(Routes);
    CCurlHttpPost post((server.base() + "/echo").c_str(), "", Bound(), Bound(), false);
    // The text is already form-encoded and must go out as it is; encoding it again would turn %E4
    // into %25E4.
    post.setPostData("a=1&b=%E4%B8%AD");
    ASSERT_TRUE(post.perform()) << LastErr(post);
    EXPECT_EQ(std::string(post.getResponseData()), "POST:a=1&b=%E4%B8%AD");
    EXPECT_EQ(server.requests().back().header("content-type"), "application/x-www-form-urlencoded");

    // A second request on the same object starts from an empty body.
    post.setPostData("x");
    ASSERT_TRUE(post.perform());
    EXPECT_EQ(std::string(post.getResponseData()), "POST:x");
}

TEST(HttpClient, AddressIsSentInItsNormalisedForm) {
    HttpTestServer server(Routes);
    CCurlHttpQuery http((server.base() + "/a b%20c?x=%E4%B8%AD&y=1+2&z=%41").c_str(), "", Bound(), Bound(), false);
    ASSERT_TRUE(http.perform()) << LastErr(http);
    // A bare space becomes %20, while the existing %20 is not escaped a second time. The plus sign
    // in the query also becomes %20, and %41 stays as written instead of being decoded to "A".
    EXPECT_EQ(server.requests().back().target, "/a%20b%20c?x=%E4%B8%AD&y=1%202&z=%41");
}

TEST(HttpClient, FailuresReportLibcurlTextAndALaterSuccessClearsIt) {
    HttpTestServer server(Routes);
    CCurlHttpQuery http((server.base() + "/stall").c_str(), "", 1000, 300, false);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(http.perform());
    // The server never answers: only the time-out ends the request.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, testsupport::Ceiling(std::chrono::seconds(10)));
    // getCode holds the result code of libcurl, separate from the HTTP status in getResponseCode.
    EXPECT_EQ(http.getCode(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(LastErr(http), "Timeout was reached");
    EXPECT_FALSE(http.isFinished());

    // A time-out cleared after a request does not stay on the reused handle:
    // a success clears the error, and a response slower than the old limit
    // now arrives.
    http.setTimeout(0);
    http.setConnectTimeout(Bound());
    http.setUrl(server.base() + "/hello");
    ASSERT_TRUE(http.perform()) << LastErr(http);
    EXPECT_EQ(http.getLastErr(), std::wstring());
    EXPECT_EQ(http.getCode(), 0);

    http.setUrl(server.base() + "/slow");
    ASSERT_TRUE(http.perform()) << LastErr(http);
    EXPECT_EQ(std::string(http.getResponseData()), "ssssss");
}

TEST(HttpClient, RefusedConnectionAndForeignSchemesFail) {
    int closedPort;
    {
        HttpTestServer gone(Routes);
        // The server is gone at the end of this block, which leaves a port number where nothing
        // should be listening.
        closedPort = gone.port();
    }
    CCurlHttpQuery refused(("http://127.0.0.1:" + std::to_string(closedPort) + "/").c_str(), "", Bound(), Bound(),
                           false);
    EXPECT_FALSE(refused.perform());
    EXPECT_EQ(refused.getCode(), CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(std::wstring(refused.getLastErr()).empty());

    testsupport::TempDir dir;
    // The file exists and can be read, so the failure below comes from the refused scheme and not
    // from a missing file.
    const std::string secret = (dir.path() / "secret.txt").string();
    FILE* f = fopen(secret.c_str(), "w");
    fputs("local", f);
    fclose(f);
    CCurlHttpQuery local(("file://" + secret).c_str(), "", 0, 1000, false);
    EXPECT_FALSE(local.perform());
    // Not one byte of the file may reach the caller, even though the request failed.
    EXPECT_EQ(local.getResponseSize(), 0u);
}

// Calls perform again from inside its own transfer.
class ReentrantQuery : public CCurlHttpQuery {
public:
    using CCurlHttpQuery::CCurlHttpQuery;
    // Starts as true, so the test fails if the inner call is never made.
    bool innerResult = true;
    std::wstring innerText;

protected:
    // Runs while the outer perform is still on the stack of the same thread, so the inner call
    // must be refused without waiting; waiting for the outer request would hang for good. The data
    // still goes to the base class, so the outer request gets its body.
    size_t onWrite(char* data, size_t size, size_t count) override {
        innerResult = perform();
        innerText = getLastErr();
        // The refusal has left its text on this shared object; clearing it keeps "busy" from
        // standing as the error of the outer request.
        setLastErr(L"");
        return CCurlHttpQuery::onWrite(data, size, count);
    }
};

TEST(HttpClient, PerformWhileARequestRunsReportsBusy) {
    HttpTestServer server(Routes);
    ReentrantQuery inner((server.base() + "/hello").c_str(), "", Bound(), Bound(), false);
    ASSERT_TRUE(inner.perform());
    EXPECT_FALSE(inner.innerResult);
    EXPECT_EQ(inner.innerText, L"busy");
    EXPECT_EQ(std::string(inner.getResponseData()), "hello body");

    // From another thread: refused at once while the first request runs. The
    // server holds its answer half-way until the second call was refused, so
    // the first request is still running however slowly this thread goes.
    HttpTestServer held([](const HttpRequest&) {
        HttpResponse r = HttpResponse::Status(200, "OK", "ssssss");
        r.holdAfter = 3;
        return r;
    });
    CCurlHttpQuery slow((held.base() + "/held").c_str(), "", Bound(), Bound(), false);
    std::atomic<bool> firstOk{false};
    std::thread first([&] { firstOk = slow.perform(); });
    // An ASSERT that fails below returns early, and destroying a joinable std::thread ends the
    // whole process. The guard is declared after the thread, so it runs first. It releases the
    // server before joining, as the thread would otherwise wait for the held answer until its
    // time-out.
    testsupport::AtScopeEnd endFirst{[&] {
        held.release();
        if (first.joinable()) first.join();
    }};
    // Once the server has seen the request, the first transfer is certain to be under way; without
    // this wait the second perform could win the race.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return held.requestCount() == 1; }));
    EXPECT_TRUE(slow.isBusy());
    EXPECT_FALSE(slow.perform());
    held.release();
    // Joining comes before the result is read, as the other thread writes the response data until
    // then.
    first.join();
    EXPECT_TRUE(firstOk);
    EXPECT_EQ(std::string(slow.getResponseData()), "ssssss");
}

TEST(HttpClient, VerboseSendsEveryLibcurlMessageToTheDebugger) {
    HttpTestServer server(Routes);
    std::mutex m;
    std::string captured;
    DebugOutput::SetSink([&](const std::string& piece) {
        std::lock_guard<std::mutex> lock(m);
        captured += piece;
    });
    CCurlHttpQuery http((server.base() + "/hello").c_str(), "", Bound(), Bound(), true);
    // The result is kept for later so that the sink is removed before a failed ASSERT can leave
    // the test; the sink refers to locals that would then be gone.
    const bool ok = http.perform();
    DebugOutput::SetSink(nullptr);
    ASSERT_TRUE(ok);
    // The type numbers are those of libcurl's curl_infotype.
    EXPECT_NE(captured.find(" Type:2,GET /hello HTTP/1.1"), std::string::npos) << captured;  // header out
    EXPECT_NE(captured.find(" Type:1,HTTP/1.1 200 OK"), std::string::npos);                 // header in
    EXPECT_NE(captured.find(" Type:3,hello body"), std::string::npos);                      // data in

    // Emptied so that a single piece of output from the quiet client would show up in the final
    // comparison.
    captured.clear();
    CCurlHttpQuery quiet((server.base() + "/hello").c_str(), "", Bound(), Bound(), false);
    DebugOutput::SetSink([&](const std::string& piece) { captured += piece; });
    ASSERT_TRUE(quiet.perform());
    DebugOutput::SetSink(nullptr);
    EXPECT_EQ(captured, "");
}

// Makes two certificates before each test: one for the loopback address the servers run on and one
// for a host name that does not match it. The ASSERTs in SetUp keep the test body from running
// when a certificate is missing.
class HttpsClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::MakeTestCertificate(dir.path() / "ip.pem", dir.path() / "ip.key", "IP:127.0.0.1"))
            << "openssl could not make a test certificate";
        ASSERT_TRUE(testsupport::MakeTestCertificate(dir.path() / "other.pem", dir.path() / "other.key",
                                                     "DNS:other-host.test"));
    }
    testsupport::TempDir dir;
};

TEST_F(HttpsClient, VerifiesCertificateAndHostName) {
    HttpTestServer good(Routes, dir.path() / "ip.pem", dir.path() / "ip.key");
    HttpTestServer wrongName(Routes, dir.path() / "other.pem", dir.path() / "other.key");
    ASSERT_TRUE(good.ok());
    ASSERT_TRUE(wrongName.ok());

    // The second argument names the file of trusted certificates. Handing over the server's own
    // certificate makes this the one case where both trust and name are right.
    CCurlHttpQuery trusted((good.base() + "/hello").c_str(), (dir.path() / "ip.pem").c_str(), Bound(), Bound(), false);
    ASSERT_TRUE(trusted.perform()) << LastErr(trusted);
    EXPECT_EQ(std::string(trusted.getResponseData()), "hello body");

    // Not in the trusted set (the system store does not know it).
    CCurlHttpQuery unknown((good.base() + "/hello").c_str(), "", Bound(), Bound(), false);
    EXPECT_FALSE(unknown.perform());
    EXPECT_EQ(unknown.getCode(), CURLE_PEER_FAILED_VERIFICATION);

    // Trusted certificate, but made out to another host name.
    CCurlHttpQuery mismatch((wrongName.base() + "/hello").c_str(), (dir.path() / "other.pem").c_str(), Bound(),
                            Bound(), false);
    // The certificate is trusted here, so only the name check is left to fail: it is made out to
    // other-host.test, while the request goes to 127.0.0.1.
    EXPECT_FALSE(mismatch.perform());
    EXPECT_EQ(mismatch.getCode(), CURLE_PEER_FAILED_VERIFICATION);
    // The check belongs to the TLS handshake, before the request is sent, so there is no body at
    // all.
    EXPECT_EQ(mismatch.getResponseSize(), 0u);
}

}  // namespace
