#include "foundation/base/CErrorText.h"

#include <cwchar>

CErrorText::CErrorText() : CErrorText(260) {}

CErrorText::CErrorText(uint32_t size) : m_buffer(new wchar_t[size ? size : 1]()), m_size(size ? size : 1) {}

CErrorText::~CErrorText() {
    delete[] m_buffer;
    m_buffer = nullptr;
}

void CErrorText::setText(const wchar_t* text) {
    if (!text) text = L"";
    const uint32_t required = static_cast<uint32_t>(std::wcslen(text)) + 1;
    // The block is replaced whenever the recorded size is too small, and the
    // recorded size always becomes the new text's size.
    if (m_size - 1 < required) {
        wchar_t* fresh = new wchar_t[required]();
        delete[] m_buffer;
        m_buffer = fresh;
    }
    m_size = required;
    std::wmemcpy(m_buffer, text, required);
}
