#pragma once
// Typed access to one section of one INI file (config.ini is UTF-16LE). The
// settings store derives from it. Nothing is cached: every read and write goes
// to the file, so a value written by another process (the hardware-encoder
// probe) is seen at the next read. Writes are atomic and serialised across
// processes by the profile layer. An object is used by one thread at a time.
#include <string>
#include <vector>

class CFileIni {
public:
    CFileIni() = default;
    virtual ~CFileIni() = default;

    // Stores the path; a missing file is created holding only the UTF-16LE
    // byte-order mark, so that every later write keeps the file UTF-16LE. An
    // existing file is never touched. A failed creation is not reported:
    // later writes then return false.
    void SetFile(const wchar_t* path);
    const wchar_t* GetFile() const { return m_file.c_str(); }
    void SetSection(const wchar_t* name) { m_section = name ? name : L""; }
    const wchar_t* GetSection() const { return m_section.c_str(); }
    void SetAuxText(const wchar_t* text) { m_auxText = text ? text : L""; }
    const wchar_t* GetAuxText() const { return m_auxText.c_str(); }

    // Writers: true when the profile write succeeded.
    bool WriteString(const wchar_t* key, const wchar_t* value);
    bool WriteString(const wchar_t* key, const std::wstring& value) { return WriteString(key, value.c_str()); }
    bool WriteInt(const wchar_t* key, int value);
    bool WriteInt(const wchar_t* key, unsigned int value) { return WriteInt(key, static_cast<int>(value)); }
    bool WriteByte(const wchar_t* key, unsigned char value);
    bool WriteBool(const wchar_t* key, bool value);
    bool WriteInt64(const wchar_t* key, long long value);
    bool WriteFloat(const wchar_t* key, float value);
    bool WriteDouble(const wchar_t* key, double value);
    bool WriteList(const wchar_t* key, const std::vector<std::wstring>& items, const wchar_t* separator = L",");

    // Readers: the caller's default for a missing file, section or key and
    // for an empty value. Values longer than 259 units arrive cut.
    std::wstring ReadString(const wchar_t* key, const std::wstring& defaultValue);
    bool ReadBool(const wchar_t* key, bool defaultValue);
    int ReadInt(const wchar_t* key, int defaultValue);
    long long ReadInt64(const wchar_t* key, long long defaultValue);
    float ReadFloat(const wchar_t* key, float defaultValue);
    double ReadDouble(const wchar_t* key, double defaultValue);
    int ReadProfileInt(const wchar_t* key, int defaultValue);
    std::vector<std::wstring> ReadList(const wchar_t* key, const wchar_t* separator = L",");

    // Surrounding blanks, then tabs, then carriage returns, then line feeds
    // are removed, each kind in one pass of its own in that order.
    static std::wstring Trim(std::wstring text);
    // Pieces between occurrences of the separator (a piece ends at any one
    // of its characters), each trimmed; the last piece is kept even when
    // empty.
    static std::vector<std::wstring> Split(const std::wstring& text, const wchar_t* separator);

private:
    bool WriteFormatted(const wchar_t* key, const std::wstring& text);

    std::wstring m_file;
    std::wstring m_section;
    std::wstring m_auxText;
};
