#pragma once
#include <string>

// The last failure of one recorder component: the FFmpeg error code, the
// failing operation ("Class::Method") and a user-visible message. A record
// holds an error when Text is not empty; readers test it that way.
struct MCErrorInfo {
    int Code = 0;
    std::string Func;
    std::string Text;  // UTF-8

    MCErrorInfo() = default;

    // Code := code; Text := the table's message for the code, else FFmpeg's
    // own description of it; Func := operation.
    void SetError(int code, const char* operation);

    bool HasError() const { return !Text.empty(); }

    // SetError for a failure; AVERROR(EAGAIN), AVERROR_EOF and codes >= 0 are
    // none and leave the record alone. Returns code.
    int KeepFailure(int code, const char* operation);

    // One row of the message table.
    struct Row {
        int code;
        const char* name;
        const char* text;
    };
    static constexpr int kRowCount = 66;
    static const Row* Table();
};
