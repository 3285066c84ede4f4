#pragma once
// Base64 (RFC 4648 section 4: standard alphabet, "=" padding, no line
// breaks) of bytes, wide texts (as UTF-8) and files, and back. Failures set
// the last error and give an empty result; success never clears it.
// Not locked: an object belongs to one thread.
#include <cstddef>
#include <string>

#include "foundation/base/CErrorText.h"

class CBase64Ex {
public:
    CBase64Ex();
    virtual ~CBase64Ex() = default;

    std::string Encode(const void* bytes, size_t count);
    std::wstring EncodeBytes(const void* bytes, size_t count);
    std::wstring EncodeText(const std::wstring& text);
    std::wstring EncodeFile(const std::wstring& path);  // an empty file is an error

    // Line breaks between quanta are skipped; a character above "z" is an
    // error. Input that is not whole quanta decodes as far as it goes.
    std::string Decode(const char* text, size_t count);
    std::wstring DecodeToText(const char* text, size_t count);  // decoded bytes taken as UTF-8
    std::wstring DecodeText(const std::wstring& text);
    // Writes the decoded bytes exactly as they are.
    bool DecodeToFile(const std::wstring& text, const std::wstring& path);

    const wchar_t* GetErrorText() const { return m_error.getBuffer(); }

private:
    CErrorText m_error;
};
