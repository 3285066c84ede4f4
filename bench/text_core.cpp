// Throughput of the text core's hot paths: MD5 over a large buffer (file
// comparison), request-address normalisation (every HTTP request) and wide
// formatting (every debug line). Prints its figures; no pass/fail.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/BenchFigures.h"
#include "foundation/text/MD5.h"
#include "foundation/text/StringFormat.h"
#include "foundation/text/UrlUtil.h"

using bench::SecondsFor;

// Times each workload through SecondsFor and scales the result to MiB/s or nanoseconds per call.
// The inputs are built before the clock starts, so only the calls and their loop are measured. The
// loops add the size of each returned string to sink, which the exit code reads, so their results
// stay in use.
int main() {
    std::vector<unsigned char> data(64u << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    unsigned char digest[16];
    const double md5 = SecondsFor([&] { MD5OfBuffer(data.data(), data.size(), digest); });
    std::printf("MD5OfBuffer        %8.1f MiB/s (64 MiB in %.3f s)\n", 64.0 / md5, md5);

    const std::string address = "/api/v1/devices/%E4%B8%AD?name=Tovanel test+phone&id=12345&sig=a%2Bb%3D";
    constexpr int kUrls = 200000;
    size_t sink = 0;
    const double url = SecondsFor([&] {
        for (int i = 0; i < kUrls; ++i) sink += UrlNormalize(address, true).size();
    });
    // Has to be printed before the formatting loops add to sink: here sink / kUrls is still the
    // mean length of a normalised address.
    std::printf("UrlNormalize       %8.0f ns/call (%zu bytes out)\n", url * 1e9 / kUrls, sink / kUrls);

    constexpr int kLines = 200000;
    const double fmt = SecondsFor([&] {
        for (int i = 0; i < kLines; ++i) sink += FormatW(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d %ls", 2024, 3, 5, 14, 7, 9, i % 1000, L"设备连接中").size();
    });
    std::printf("FormatW debug line %8.0f ns/call\n", fmt * 1e9 / kLines);

    const std::wstring big(4000, L'x');
    const double fmtBig = SecondsFor([&] {
        for (int i = 0; i < kLines / 10; ++i) sink += FormatW(L"[%ls]", big.c_str()).size();
    });
    std::printf("FormatW 4000 chars %8.0f ns/call\n", fmtBig * 1e9 / (kLines / 10));
    // Exit code 0 as long as some text came out.
    return sink == 0;
}
