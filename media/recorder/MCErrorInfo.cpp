/*
 * Turns FFmpeg error codes into the stored code, operation and user-visible message. SetError
 * looks the code up in a fixed table and asks FFmpeg for a description when no row matches.
 * KeepFailure sits in front of it and passes on real failures only, so callers can wrap a return
 * value in it. Nothing here clears a record, so a later success leaves the last failure standing.
 */
#include "media/recorder/MCErrorInfo.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// AVERROR_INPUT_CHANGED and AVERROR_OUTPUT_CHANGED may be or-ed together; the
// combined row carries the input value, so the first match (row 11) wins.
constexpr int kInputAndOutputChanged = AVERROR_INPUT_CHANGED;

// The number of rows must equal kRowCount. More rows would not compile, while fewer would leave
// zeroed rows at the end, whose null text would be assigned to a std::string if code 0 were looked
// up. Errno rows hold the negated AVERROR form, so a plain positive errno does not match them.
const MCErrorInfo::Row kTable[MCErrorInfo::kRowCount] = {
    {AVERROR_BSF_NOT_FOUND, "BSF_NOT_FOUND", "未找到相关比特流处理器"},
    {AVERROR_BUG, "BUG", "未知内部错误"},
    {AVERROR_BUG2, "BUG2", "未知内部错误"},
    {AVERROR_BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL", "缓冲区过小"},
    {AVERROR_DECODER_NOT_FOUND, "DECODER_NOT_FOUND", "未找到解码器"},
    {AVERROR_DEMUXER_NOT_FOUND, "DEMUXER_NOT_FOUND", "未找到解封装器"},
    {AVERROR_ENCODER_NOT_FOUND, "ENCODER_NOT_FOUND", "未找到编码器"},
    {AVERROR_EOF, "EOF", "文件读取已结束"},
    {AVERROR_EXIT, "EXIT", "接收到退出请求"},
    {AVERROR_EXTERNAL, "EXTERNAL", "外部库异常(请调低输出参数比特率、分辨率等重试)"},
    {AVERROR_FILTER_NOT_FOUND, "FILTER_NOT_FOUND", "未找到过滤器"},
    {AVERROR_INPUT_CHANGED, "INPUT_CHANGED", "输入内容变更"},
    {AVERROR_INVALIDDATA, "INVALIDDATA", "检测到无效数据输入(检测输入文件)"},
    {AVERROR_MUXER_NOT_FOUND, "MUXER_NOT_FOUND", "未找到封装器"},
    {AVERROR_OPTION_NOT_FOUND, "OPTION_NOT_FOUND", "参数设置不合理"},
    {AVERROR_OUTPUT_CHANGED, "OUTPUT_CHANGED", "输出内容变更"},
    {AVERROR_PATCHWELCOME, "PATCHWELCOME", "未被完美实现，欢迎您到ffmpeg的类库中实现"},
    {AVERROR_PROTOCOL_NOT_FOUND, "PROTOCOL_NOT_FOUND", "未实现的传输控制协议"},
    {AVERROR_STREAM_NOT_FOUND, "STREAM_NOT_FOUND", "未找到对应流"},
    {AVERROR_UNKNOWN, "UNKNOWN", "发生未知错误"},
    {AVERROR_EXPERIMENTAL, "EXPERIMENTAL", "实验性内容出错"},
    {kInputAndOutputChanged, "INPUT_AND_OUTPUT_CHANGED", "输出与输出发生变更"},
    {AVERROR_HTTP_BAD_REQUEST, "HTTP_BAD_REQUEST", "Server returned 400 Bad Request"},
    {AVERROR_HTTP_UNAUTHORIZED, "HTTP_UNAUTHORIZED", "Server returned 401 Unauthorized (authorization failed)"},
    {AVERROR_HTTP_FORBIDDEN, "HTTP_FORBIDDEN", "Server returned 403 Forbidden (access denied)"},
    {AVERROR_HTTP_NOT_FOUND, "HTTP_NOT_FOUND", "Server returned 404 Not Found"},
    {AVERROR_HTTP_OTHER_4XX, "HTTP_OTHER_4XX", "Server returned 4XX Client Error, but not one of 40{0,1,3,4}"},
    {AVERROR_HTTP_SERVER_ERROR, "HTTP_SERVER_ERROR", "Server returned 5XX Server Error reply"},
    {AVERROR(E2BIG), "E2BIG", "参数列表内容过多"},
    {AVERROR(EACCES), "EACCES", "权限不足"},
    {AVERROR(EAGAIN), "EAGAIN", "资源暂时不可用，请重试"},
    {AVERROR(EBADF), "EBADF", "无效文件描述符"},
    {AVERROR(EBUSY), "EBUSY", "硬件资源繁忙"},
    {AVERROR(ECHILD), "ECHILD", "无子进程"},
    {AVERROR(EDEADLK), "EDEADLK", "避免资源死锁"},
    {AVERROR(EDOM), "EDOM", "域外数值参数"},
    {AVERROR(EEXIST), "EEXIST", "文件已存在"},
    {AVERROR(EFAULT), "EFAULT", "无效地址"},
    {AVERROR(EFBIG), "EFBIG", "文件过大"},
    {AVERROR(EILSEQ), "EILSEQ", "无效字节序列"},
    {AVERROR(EINTR), "EINTR", "系统中断"},
    {AVERROR(EINVAL), "EINVAL", "无效参数"},
    {AVERROR(EIO), "EIO", "IO端口异常"},
    {AVERROR(EISDIR), "EISDIR", "是一个文件夹"},
    {AVERROR(EMFILE), "EMFILE", "文件资源耗尽"},
    {AVERROR(EMLINK), "EMLINK", "连接资源耗尽"},
    {AVERROR(ENAMETOOLONG), "ENAMETOOLONG", "文件名过长"},
    {AVERROR(ENFILE), "ENFILE", "系统文件资源耗尽"},
    {AVERROR(ENODEV), "ENODEV", "未找到驱动"},
    {AVERROR(ENOENT), "ENOENT", "未找到对应文件或文件夹"},
    {AVERROR(ENOEXEC), "ENOEXEC", "执行格式错误"},
    {AVERROR(ENOLCK), "ENOLCK", "No locks available"},
    {AVERROR(ENOMEM), "ENOMEM", "内存不足"},
    {AVERROR(ENOSPC), "ENOSPC", "硬件(磁盘)存储空间不足"},
    {AVERROR(ENOSYS), "ENOSYS", "未实现逻辑"},
    {AVERROR(ENOTDIR), "ENOTDIR", "不是一个文件夹"},
    {AVERROR(ENOTEMPTY), "ENOTEMPTY", "文件夹非空"},
    {AVERROR(ENOTTY), "ENOTTY", "输入输出操作不当"},
    {AVERROR(ENXIO), "ENXIO", "不存在对应驱动跟地址"},
    {AVERROR(EPERM), "EPERM", "操作不合法"},
    {AVERROR(EPIPE), "EPIPE", "管道中断"},
    {AVERROR(ERANGE), "ERANGE", "返回数据过多"},
    {AVERROR(EROFS), "EROFS", "只读文件"},
    {AVERROR(ESPIPE), "ESPIPE", "无效文件跳转"},
    {AVERROR(ESRCH), "ESRCH", "不存在对应进程"},
    {AVERROR(EXDEV), "EXDEV", "Cross-device link"},
};

}  // namespace

// The rows are static and have no end marker, so readers must stop at kRowCount.
const MCErrorInfo::Row* MCErrorInfo::Table() { return kTable; }

// Does not check that the code is a failure: whatever is passed replaces the previous record.
// Callers filter first, as KeepFailure does.
void MCErrorInfo::SetError(int code, const char* operation) {
    Code = code;
    const Row* found = nullptr;
    for (const Row& row : kTable) {
        if (row.code == code) {
            found = &row;
            // Stopping at the first hit makes row order matter when two rows share a code.
            break;
        }
    }
    if (found) {
        Text = found->text;
    } else {
        char buf[256] = {};
        // av_strerror writes a generic message even for a code it does not know, so Text does not
        // stay empty and HasError still reports the failure.
        av_strerror(code, buf, sizeof buf);
        Text = buf;
    }
    // A std::string must not be assigned a null pointer, so a missing operation becomes an empty
    // name.
    Func = operation ? operation : "";
}

// AVERROR(ENOMEM) is recorded and returned. AVERROR(EAGAIN) is returned with the record untouched,
// because an encoder uses it to ask for more input or for its output to be drained. Both excluded
// codes still have table rows, which a direct SetError call can reach.
int MCErrorInfo::KeepFailure(int code, const char* operation) {
    if (code < 0 && code != AVERROR(EAGAIN) && code != AVERROR_EOF)
        SetError(code, operation);
    return code;
}
