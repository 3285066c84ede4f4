// The running test's name for the harness's artefact folders, from the test
// framework (the harness itself is also built into programs without it).
#include <gtest/gtest.h>

#include "ProgramHarness.h"

namespace e2e {

std::string RunningTestName() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
}

}  // namespace e2e
