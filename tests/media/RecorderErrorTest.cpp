// The recorder's error record and its message table.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>

#include "media/recorder/MCErrorInfo.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

TEST(MCErrorInfoTest, MessagesComeFromTheTable) {
    // The codes are given by macro name, apart from -28, which is the negated ENOSPC on Linux.
    // Some texts are Chinese and some English, and SetError has to return them exactly as the
    // table holds them.
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {AVERROR(EINVAL), "无效参数"},
        {-28, "硬件(磁盘)存储空间不足"},
        {AVERROR_BSF_NOT_FOUND, "未找到相关比特流处理器"},
        {AVERROR_INPUT_CHANGED, "输入内容变更"},  // row 11, never the combined row 21
        {AVERROR_OUTPUT_CHANGED, "输出内容变更"},
        {AVERROR_ENCODER_NOT_FOUND, "未找到编码器"},
        {AVERROR_EOF, "文件读取已结束"},
        {AVERROR(EAGAIN), "资源暂时不可用，请重试"},
        {AVERROR(ENOENT), "未找到对应文件或文件夹"},
        {AVERROR(ENOLCK), "No locks available"},
        {AVERROR(EXDEV), "Cross-device link"},
        {AVERROR_HTTP_OTHER_4XX, "Server returned 4XX Client Error, but not one of 40{0,1,3,4}"},
        {AVERROR_EXTERNAL, "外部库异常(请调低输出参数比特率、分辨率等重试)"},
    };
    // A new record for every row, so no text or name can be left over from the row before.
    for (const auto& c : cases) {
        MCErrorInfo e;
        e.SetError(c.code, "MCMuxerBase::WriteHead");
        EXPECT_EQ(e.Code, c.code);
        EXPECT_EQ(e.Text, c.text) << c.code;
        EXPECT_EQ(e.Func, "MCMuxerBase::WriteHead");
        EXPECT_TRUE(e.HasError());
    }
}

TEST(MCErrorInfoTest, CodesOutsideTheTableGetFFmpegsDescription) {
    // The first two are real errno values without a table row. The last belongs to no error at
    // all; av_strerror still writes a general text with the number for it, so Text is not empty
    // even then.
    for (int code : {AVERROR(ETIMEDOUT), AVERROR(ECONNREFUSED), -123456}) {
        char buf[256] = {};
        av_strerror(code, buf, sizeof buf);
        MCErrorInfo e;
        e.SetError(code, "X::Y");
        EXPECT_EQ(e.Text, buf);
        EXPECT_FALSE(e.Text.empty());
    }
}

// Every row carries the FFmpeg value of its name: the C runtime rows are
// checked against errno values by name, and only the combined-change row may
// repeat a code.
TEST(MCErrorInfoTest, TableRowsCarryTheValuesOfTheirNames) {
    // Looks up this platform's errno value by row name. The values here are positive, while the
    // rows hold the negative AVERROR form.
    const std::map<std::string, int> errnos = {
        {"E2BIG", E2BIG},   {"EACCES", EACCES},     {"EAGAIN", EAGAIN},       {"EBADF", EBADF},
        {"EBUSY", EBUSY},   {"ECHILD", ECHILD},     {"EDEADLK", EDEADLK},     {"EDOM", EDOM},
        {"EEXIST", EEXIST}, {"EFAULT", EFAULT},     {"EFBIG", EFBIG},         {"EILSEQ", EILSEQ},
        {"EINTR", EINTR},   {"EINVAL", EINVAL},     {"EIO", EIO},             {"EISDIR", EISDIR},
        {"EMFILE", EMFILE}, {"EMLINK", EMLINK},     {"ENAMETOOLONG", ENAMETOOLONG}, {"ENFILE", ENFILE},
        {"ENODEV", ENODEV}, {"ENOENT", ENOENT},     {"ENOEXEC", ENOEXEC},     {"ENOLCK", ENOLCK},
        {"ENOMEM", ENOMEM}, {"ENOSPC", ENOSPC},     {"ENOSYS", ENOSYS},       {"ENOTDIR", ENOTDIR},
        {"ENOTEMPTY", ENOTEMPTY}, {"ENOTTY", ENOTTY}, {"ENXIO", ENXIO},       {"EPERM", EPERM},
        {"EPIPE", EPIPE},   {"ERANGE", ERANGE},     {"EROFS", EROFS},         {"ESPIPE", ESPIPE},
        {"ESRCH", ESRCH},   {"EXDEV", EXDEV},
    };
    const MCErrorInfo::Row* table = MCErrorInfo::Table();
    std::set<int> seen;
    // Rows from 28 on are the C runtime errors: 38 names, ending with EXDEV in row 65. Earlier
    // rows are checked only for a unique code and a text that is not empty.
    for (int i = 0; i < MCErrorInfo::kRowCount; ++i) {
        const MCErrorInfo::Row& row = table[i];
        // The ASSERT comes first because at() throws for a name the map does not hold.
        if (i >= 28) {
            ASSERT_TRUE(errnos.count(row.name)) << row.name;
            EXPECT_EQ(row.code, AVERROR(errnos.at(row.name))) << row.name;
        }
        // OR-ing the negative input and output codes gives the input code again: their low bytes
        // are 0xFF and 0xFE, and together 0xFF. The combined row therefore cannot have a code of
        // its own, and a lookup by code has to meet the plain input row first.
        if (std::string(row.name) != "INPUT_AND_OUTPUT_CHANGED")
            EXPECT_TRUE(seen.insert(row.code).second) << "repeated code in row " << i;
        else
            EXPECT_EQ(row.code, AVERROR_INPUT_CHANGED);
        EXPECT_NE(std::string(row.text), "");
    }
    // Pins both ends of the table, so a row added or removed in between shows up here as a shifted
    // last name.
    EXPECT_EQ(std::string(table[0].name), "BSF_NOT_FOUND");
    EXPECT_EQ(std::string(table[65].name), "EXDEV");
}

// A new record has code 0 and reports no error. The error then passes through a copy construction
// and an assignment, so a member lost in either one is missing from the last record.
TEST(MCErrorInfoTest, CopiesCarryAllThreeMembers) {
    MCErrorInfo a;
    EXPECT_FALSE(a.HasError());
    EXPECT_EQ(a.Code, 0);
    a.SetError(AVERROR(ENOMEM), "AudioFilter::GetFilterFrame");
    MCErrorInfo b = a;
    MCErrorInfo c;
    c = b;
    EXPECT_EQ(c.Code, AVERROR(ENOMEM));
    EXPECT_EQ(c.Func, "AudioFilter::GetFilterFrame");
    EXPECT_EQ(c.Text, "内存不足");
}

}  // namespace
