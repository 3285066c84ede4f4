// The outside-text readers' fuzz target (systemctl output, time spans, the
// mounts table, adb listings, URLs, download names, Base64, command lines)
// over edited seeds; in the ASan build any stray read or write fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/NetnsPair.h"
#include "support/TempDir.h"

namespace {

TEST(ParsersFuzzTest, ReadersSurviveEditedTexts) {
    auto r = testsupport::RunProcess({(testsupport::BinDir() / "parsers_fuzz").string(), "-runs=20000"},
                                     std::chrono::milliseconds(60000));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("no crash"), std::string::npos) << r.output;
}

}  // namespace
