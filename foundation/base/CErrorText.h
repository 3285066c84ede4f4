#pragma once
#include <cstdint>
#include <string>

#include "foundation/text/StringFormat.h"

// A heap buffer of wide text that grows to fit whatever is stored in it.
// Not locked: used by one thread at a time, with its owner.
class CErrorText {
public:
    CErrorText();
    explicit CErrorText(uint32_t size);
    ~CErrorText();
    CErrorText(const CErrorText&) = delete;
    CErrorText& operator=(const CErrorText&) = delete;

    wchar_t* getBuffer() { return m_buffer; }
    const wchar_t* getBuffer() const { return m_buffer; }
    uint32_t getSize() const { return m_size; }

    void setText(const wchar_t* text);

    template <class... Args>
    void format(const wchar_t* fmt, Args... args) {
        setText(FormatW(fmt, args...).c_str());
    }

private:
    wchar_t* m_buffer = nullptr;
    uint32_t m_size = 0;
};
