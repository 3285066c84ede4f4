#pragma once
// Where CI runs (CI=true), a test that cannot find what it needs (Xvfb, network
// namespaces) fails instead of skipping, so a runner that lacks them is noticed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace testsupport

// Skips the test with the reason, or fails it in CI. Use in the test body (or a
// fixture's SetUp): it returns from the calling function.
#define TOVANEL_SKIP_UNLESS_CI(reason)                                                  \
    do {                                                                                \
        if (::testsupport::InCi()) GTEST_FAIL() << "CI needs it: " << reason;           \
        else GTEST_SKIP() << reason;                                                    \
    } while (0)
