#pragma once
// A JSON object builder of string members, string arrays, nested builders
// and arrays of builders, written as one line of UTF-8 (members in byte order
// of their keys, non-ASCII text unescaped). Every value it writes is a JSON
// string; an empty builder writes null. A builder is filled and written by
// one thread.
#include <json/value.h>

#include <list>
#include <map>
#include <string>

class CjJsonCpp {
public:
    CjJsonCpp() = default;
    CjJsonCpp(const CjJsonCpp&) = default;
    CjJsonCpp& operator=(const CjJsonCpp&) = default;
    virtual ~CjJsonCpp() = default;

    CjJsonCpp& SetString(const std::wstring& key, const std::wstring& value);
    CjJsonCpp& SetStrings(const std::map<std::wstring, std::wstring>& values);
    CjJsonCpp& SetStringArray(const std::wstring& key, const std::list<std::wstring>& values);
    CjJsonCpp& AddToStringArray(const std::wstring& key, const std::wstring& value);
    CjJsonCpp& SetObject(const std::wstring& key, const CjJsonCpp& object);
    CjJsonCpp& SetObjectArray(const std::wstring& key, const std::list<CjJsonCpp>& objects);

    // The entry, created empty when absent (which changes the output: an
    // empty string, a null object).
    std::wstring& GetStringRef(std::wstring key);
    std::list<std::wstring>& GetStringArrayRef(std::wstring key);
    CjJsonCpp& GetObjectRef(std::wstring key);

    Json::Value ToJsonValue() const;
    // UTF-8 JSON text; a derived record may add members first.
    virtual std::string ToString();
    // ToString (the override, for a derived record) as wide text.
    std::wstring ToWString();

private:
    std::map<std::wstring, CjJsonCpp> m_objects;
    std::map<std::wstring, std::wstring> m_strings;
    std::map<std::wstring, std::list<std::wstring>> m_stringArrays;
    std::map<std::wstring, std::list<CjJsonCpp>> m_objectArrays;
};
