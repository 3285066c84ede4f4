/*
 * Exercises ProductProfile with JSON files in temporary directories and with an HTTP server on
 * loopback. The file tests write JSON with WriteText, load it and read it back through the
 * getters; the address tests compare built URLs as exact text. The statistics tests point the log
 * host at the test server, queue records with SendStatistics and wait in FlushStatistics before
 * they look at the requests, because posting goes on apart from the sender. Each test builds its
 * own ProductProfile, so loaded values need no clearing between tests.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FormFields.h"
#include "foundation/text/UrlUtil.h"
#include "platform/CodePage.h"
#include "shell/profile/CStatisticsUploader.h"
#include "shell/profile/ProductProfile.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/Waits.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpTestServer;

std::wstring W(const std::string& s) { return CodePage::Utf8ToWide(s); }

// Replaces a file that already exists, which lets a test write the same path again with new
// content. The stream is a temporary, so it is flushed and closed at the end of the statement and
// the text is on disk before the caller loads it.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

using shelltest::FormFields;

TEST(ProductProfileTest, DefaultsThenProductFileThenUserFile) {
    testsupport::TempDir dir;
    // Must be set before UserFilePath and LoadDefaultFiles are called below; both then look in the
    // temporary directory and not in the profile of whoever runs the test.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    ProductProfile p;
    // Built-in: statistics and ads off, https hosts ending in "/".
    EXPECT_EQ(p.GetStatisticsSwitch(), L"0");
    EXPECT_FALSE(p.IsAdsEnabled());
    for (ProfileHostKind kind :
         {ProfileHostKind::Api, ProfileHostKind::Ads, ProfileHostKind::Feedback, ProfileHostKind::Log}) {
        const std::wstring host = p.GetHost(kind);
        EXPECT_EQ(host.rfind(L"https://", 0), 0u) << CodePage::WideToUtf8(host);
        EXPECT_EQ(host.back(), L'/');
    }
    EXPECT_FALSE(p.GetLocalVersion().empty());
    EXPECT_EQ(p.GetLatestVersion(), L"");
    EXPECT_EQ(p.GetFeedbackSignKey(), L"");
    EXPECT_EQ(p.GetServerSetting(L"ForceUpdate"), L"");
    EXPECT_EQ(p.GetProductPageUrl(), L"");
    EXPECT_EQ(ProductProfile::UserFilePath(), W((dir.path() / "config" / "Tovanel" / "profile.json").string()));

    const fs::path product = dir.path() / "product.json";
    // Holds one case of each kind: a number where text is wanted (user_id), a host with its
    // closing slash (api), one without (log), one with a scheme that is not accepted (ads), and a
    // channel code outside ASCII.
    WriteText(product, R"({
        "latest_version": "241", "channel_code": "ch_七", "user_id": 42,
        "statistics_switch": "1", "ads_enabled": true,
        "hosts": {"api": "http://127.0.0.1:9/", "log": "http://127.0.0.1:9/logs", "ads": "ftp://bad/"},
        "server_settings": {"ForceUpdate": "1", "jcurl": "https://help/"},
        "feedback_sign_key": "abcdefghijklmnopqrstuvwxyz12"
    })");
    EXPECT_TRUE(p.LoadFile(W(product.string())));
    EXPECT_EQ(p.GetLatestVersion(), L"241");
    EXPECT_EQ(p.GetChannelCode(), L"ch_七");
    EXPECT_EQ(p.GetUserId(), L"42");  // numbers read as text
    EXPECT_EQ(p.GetStatisticsSwitch(), L"1");
    EXPECT_TRUE(p.IsAdsEnabled());
    EXPECT_EQ(p.GetHost(ProfileHostKind::Api), L"http://127.0.0.1:9/");
    // The file gives ".../logs"; the missing slash is added on loading, so a page path can be
    // appended directly.
    EXPECT_EQ(p.GetHost(ProfileHostKind::Log), L"http://127.0.0.1:9/logs/");
    EXPECT_EQ(p.GetHost(ProfileHostKind::Ads).rfind(L"https://", 0), 0u);  // not an http(s) address: skipped
    EXPECT_EQ(p.GetServerSetting(L"ForceUpdate"), L"1");
    EXPECT_EQ(p.GetServerSetting(L"jcurl"), L"https://help/");
    EXPECT_EQ(p.GetFeedbackSignKey(), L"abcdefghijklmnopqrstuvwxyz12");

    // A second file changes only the members it holds; a broken file changes
    // nothing; a missing file is no error.
    const fs::path user = dir.path() / "user.json";
    WriteText(user, R"({"statistics_switch": "0", "hosts": {"log": "https://log.example.test"}})");
    EXPECT_TRUE(p.LoadFile(W(user.string())));
    EXPECT_EQ(p.GetStatisticsSwitch(), L"0");
    EXPECT_EQ(p.GetHost(ProfileHostKind::Log), L"https://log.example.test/");
    EXPECT_EQ(p.GetLatestVersion(), L"241");
    // The text breaks off after a complete member. Version 999 must not survive, so the values may
    // be taken over only once the whole file has parsed; the check for 241 below proves it.
    WriteText(user, R"({"latest_version": "999", )");
    EXPECT_FALSE(p.LoadFile(W(user.string())));
    // Well-formed JSON, but the root is an array and not an object, which counts as a broken file
    // too.
    WriteText(user, R"(["latest_version"])");
    EXPECT_FALSE(p.LoadFile(W(user.string())));
    // Nesting past the reader's stack limit is a damaged file, not an abort.
    WriteText(user, std::string(200000, '['));
    EXPECT_FALSE(p.LoadFile(W(user.string())));
    // Combines both cases: a readable version 998 comes first, then 5000 open brackets with a
    // single closing one. The version must still read 241 afterwards.
    WriteText(user, "{\"latest_version\": \"998\", \"x\": " + std::string(5000, '[') + "]");
    EXPECT_FALSE(p.LoadFile(W(user.string())));
    EXPECT_EQ(p.GetLatestVersion(), L"241");
    // True here means "nothing wrong", not "something loaded"; false is kept for a file that
    // exists but can't be used.
    EXPECT_TRUE(p.LoadFile(W((dir.path() / "absent.json").string())));

    // The standard places: the user's file overrides; Reset forgets both.
    WriteText(dir.path() / "config" / "Tovanel" / "profile.json", R"({"session_id": "s-1"})");
    // Starts again from the built-in values and does not add to what LoadFile brought in earlier:
    // the 241 from product.json is gone afterwards, and only the session id of the user's file is
    // there.
    p.LoadDefaultFiles();
    EXPECT_EQ(p.GetSessionId(), L"s-1");
    EXPECT_EQ(p.GetLatestVersion(), L"");
    p.Reset();
    EXPECT_EQ(p.GetSessionId(), L"");
}

TEST(ProductProfileTest, PageAddressesCarryTheJsonAndASignatureUnderTheConfiguredKey) {
    ProductProfile p;
    const std::wstring json = L"{\"u_id\":\"7\",\"theme\":\"default\",\"dev\":\"soui\",\"session_id\":\"会话\"}";
    // The host has no closing slash here, while the signed calls below pass one. The expected
    // address shows that the join supplies the slash when it is missing.
    const std::wstring url = p.BuildPageUrl(json, L"Index/UserLogin/About?", L"http://127.0.0.1:1");
    EXPECT_EQ(url, L"http://127.0.0.1:1/Index/UserLogin/About?param=" +
                       W(UrlEncode(CodePage::WideToUtf8(json), false)));
    // No raw brace may be left in the address, which shows that the JSON was escaped as a whole.
    EXPECT_EQ(url.find(L'{'), std::wstring::npos);

    const std::string key = "K0123456789abcdefghijklmnop";
    const std::wstring signedUrl = p.BuildSignedPageUrl(json, L"QuestionAdvice/questionAdvice?",
                                                        L"http://127.0.0.1:1/", W(key));
    const std::string utf8 = CodePage::WideToUtf8(json);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The signature is worked out here independently of the profile, over the plain UTF-8 JSON.
    // Signing the percent-encoded text or the whole address would give a different digest.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(utf8.data()),
         utf8.size(), digest, &length);
    char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
    // Size 3 is two digits and the terminating zero, which the next round overwrites. The 32 bytes
    // of SHA-256 become 64 lower-case digits, and the last zero ends the string.
    for (unsigned i = 0; i < length; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(signedUrl, p.BuildPageUrl(json, L"QuestionAdvice/questionAdvice?", L"http://127.0.0.1:1/") +
                             L"&sign=" + W(hex));
    // Another key, another signature; no key, no signature.
    EXPECT_NE(signedUrl, p.BuildSignedPageUrl(json, L"QuestionAdvice/questionAdvice?", L"http://127.0.0.1:1/",
                                              L"other-key-0123456789abcdefgh"));
    // An empty key leaves out the whole "&sign=" part; the result is the plain page address and
    // not one with an empty signature.
    EXPECT_EQ(p.BuildSignedPageUrl(json, L"QuestionAdvice/questionAdvice?", L"http://127.0.0.1:1/", L""),
              p.BuildPageUrl(json, L"QuestionAdvice/questionAdvice?", L"http://127.0.0.1:1/"));
}

TEST(ProductProfileTest, CustomerServiceOpensItsPageThroughTheOpener) {
    testsupport::TempDir dir;
    WriteText(dir.path() / "p.json", R"({"user_id": "u 1", "channel_code": "c&2"})");
    ProductProfile p;
    ASSERT_TRUE(p.LoadFile(W((dir.path() / "p.json").string())));
    std::vector<std::wstring> opened;
    // Stands in for the browser: it records the address and reports success, so the test opens no
    // window.
    p.SetUrlOpener([&](const std::wstring& url) {
        opened.push_back(url);
        return true;
    });
    p.OpenCustomerService(L"Tovanel投屏", L"pc_menu", 0, L"http://127.0.0.1:1/");
    ASSERT_EQ(opened.size(), 1u);
    // Values are escaped one by one: the blank in "u 1" becomes %20 and the "&" in "c&2" becomes
    // %26, so it can't start a new parameter. The comparison is on exact text, so the order of the
    // parameters matters as well.
    EXPECT_EQ(opened[0], L"http://127.0.0.1:1/Index/Customer/service?flag=0&product=Tovanel%E6%8A%95%E5%B1%8F"
                         L"&source=pc_menu&uid=u%201&vform=c%262");
}

TEST(ProductProfileTest, SystemInfoIsJsonAboutProgramAndSystem) {
    ProductProfile p;
    const std::wstring info = p.GetSystemInfo();
    EXPECT_EQ(info.front(), L'{');
    // Searches for single members and does not compare the whole text, since the system part
    // differs from machine to machine and further members may be present.
    EXPECT_NE(info.find(L"\"app_version\":\"" + p.GetLocalVersion() + L"\""), std::wstring::npos);
    EXPECT_NE(info.find(L"\"os\":\""), std::wstring::npos);
    EXPECT_NE(info.find(L"\"vform\":\"" + p.GetChannelCode() + L"\""), std::wstring::npos);
}

TEST(ProductProfileTest, GettersAreSafeWhileAnotherThreadReloads) {
    testsupport::TempDir dir;
    // The ids are 36 characters long, too long for the in-place buffer of the usual string
    // classes. They therefore live on the heap, where a read during a reload without a lock could
    // meet freed or half-written memory.
    WriteText(dir.path() / "a.json", R"({"user_id": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "channel_code": "a"})");
    WriteText(dir.path() / "b.json", R"({"user_id": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "channel_code": "b"})");
    ProductProfile p;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            const std::wstring id = p.GetUserId();
            // Empty is allowed because the reader may run before the first load. A mix of both
            // letters would mean a torn value. A failed ASSERT inside the lambda ends only the
            // reader's function, so the test still reaches the join.
            ASSERT_TRUE(id.empty() || id == std::wstring(36, L'a') || id == std::wstring(36, L'b'));
            (void)p.GetMachineCode();
            (void)p.GetChannelCode();
        }
    });
    // Even rounds load b.json and odd ones a.json, so the stored id changes on each load.
    for (int i = 0; i < 200; ++i) p.LoadFile(W((dir.path() / (i % 2 ? "a.json" : "b.json")).string()));
    // Has to come before join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();
}

TEST(ProductProfileTest, StatisticsArePostedAsFormToTheLogHost) {
    HttpTestServer server([](const HttpRequest&) { return HttpResponse::Status(200, "OK", "{}"); });
    ASSERT_TRUE(server.ok());
    testsupport::TempDir dir;
    // The file sets the user, channel, machine code and version itself, so the form expected below
    // does not depend on the machine or the build.
    WriteText(dir.path() / "p.json", R"({"hosts": {"log": ")" + server.base() + R"(/"},
        "user_id": "u1", "channel_code": "ch", "machine_code": "m-1", "local_version": "2.4.1"})");
    ProductProfile p;
    ASSERT_TRUE(p.LoadFile(W((dir.path() / "p.json").string())));
    EXPECT_EQ(p.GetStatisticsUrl(), W(server.base()) + L"/DoCollectLog.php");
    // The content holds a blank, "&", "=" and non-ASCII text, the characters that would break the
    // form if they were posted unescaped.
    p.SendStatistics(L"1", L"{\"a\":\"无限制 & =\"}");
    p.SendStatistics(L"3", L"{}");
    // An ASSERT, because the requests are indexed below and both posts must have been made by
    // then.
    ASSERT_TRUE(p.FlushStatistics(testsupport::CeilingMs()));
    const std::vector<HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/DoCollectLog.php");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    const std::map<std::string, std::string> expected = {{"log_type", "1"}, {"log_content", "{\"a\":\"无限制 & =\"}"},
                                                         {"uid", "u1"},     {"vform", "ch"},
                                                         {"mcode", "m-1"},  {"ver", "2.4.1"}};
    // Comparing whole maps also catches an extra or a missing field. The first request carries the
    // first record, so the order of sending is kept.
    EXPECT_EQ(FormFields(requests[0].body), expected);
    EXPECT_EQ(FormFields(requests[1].body)["log_type"], "3");
}

TEST(ProductProfileTest, AnUnreachableOrSilentLogHostNeitherBlocksTheSenderNorShutdown) {
    // Silent: the service reads the request and never answers.
    HttpTestServer silent([](const HttpRequest&) {
        HttpResponse r;
        r.neverAnswer = true;
        return r;
    });
    ASSERT_TRUE(silent.ok());
    testsupport::TempDir dir;
    WriteText(dir.path() / "p.json", R"({"hosts": {"log": ")" + silent.base() + R"(/"}})");
    ProductProfile p;
    ASSERT_TRUE(p.LoadFile(W((dir.path() / "p.json").string())));
    // Both time limits below count from here, so the second covers the sending, the failed flush,
    // the wait for the request and the stop together.
    const auto start = std::chrono::steady_clock::now();
    // The silent host holds a post for the whole post time-out: a sender that
    // waited for it, or a stop that did not abort it, would take that long.
    const auto postTimeout = std::chrono::milliseconds(CStatisticsUploader::kTimeoutMs);
    for (int i = 0; i < 1000; ++i) p.SendStatistics(L"1", L"{}");  // far past the backlog
    EXPECT_LT(std::chrono::steady_clock::now() - start, postTimeout / 2);
    // The post in flight gets no answer, so the backlog can't drain within 200 ms and the flush
    // has to give up and say so.
    EXPECT_FALSE(p.FlushStatistics(200));
    // The first post has reached the silent host: it is in flight when the stop comes.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return silent.requestCount() >= 1; }));
    p.StopStatistics();  // aborts the post in flight
    EXPECT_LT(std::chrono::steady_clock::now() - start, postTimeout);
    // Still one request after 1000 records: posts go out one at a time, and the stop drops the
    // waiting records instead of sending them.
    EXPECT_EQ(silent.requestCount(), 1u);

    // Nothing listens: the post fails and the backlog still drains.
    const int port = silent.port();
    // The port was read before the stop, so the new file can name an address that has just lost
    // its listener.
    silent.stop();
    WriteText(dir.path() / "p.json",
              R"({"hosts": {"log": "http://127.0.0.1:)" + std::to_string(port) + R"(/"}})");
    ASSERT_TRUE(p.LoadFile(W((dir.path() / "p.json").string())));
    p.SendStatistics(L"1", L"{}");
    // True means that the backlog is empty, not that the record arrived: the post has failed here.
    EXPECT_TRUE(p.FlushStatistics(testsupport::CeilingMs()));
}

}  // namespace
