// How the whole-program tests report a click given again (ProgramHarness.h):
// every one is counted and shown in the test's output and its properties;
// without a window manager it fails the running test.
#include <gtest/gtest.h>

#include <cstdio>

#include "ProgramHarness.h"

namespace e2e {

void ReportClickedAgain(const std::string& what, bool managerRuns, int count) {
    std::printf("e2e: clicked again (%d so far, %s): %s\n", count,
                managerRuns ? "under a window manager" : "no window manager", what.c_str());
    std::fflush(stdout);
    ::testing::Test::RecordProperty("clicked_again", count);
    if (!managerRuns)
        ADD_FAILURE() << "a click on " << what
                      << " did not arrive; without a window manager nothing but the program moves its windows, so "
                         "the program dropped it";
}

}  // namespace e2e
