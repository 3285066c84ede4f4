#pragma once
// A JSON data store: string members, flat objects, arrays of flat objects,
// arrays of strings, or flat objects of a top-level array, written as one
// compact JSON text. Keyed content and root objects exclude each other (the
// JSON library throws its logic error when both are used). Filled and
// written by one thread at a time.
#include <list>
#include <map>
#include <string>

#include "foundation/config/CSafeMap.h"

class CJsonCppData {
public:
    using StringMap = std::map<std::wstring, std::wstring>;

    CJsonCppData() = default;
    virtual ~CJsonCppData() = default;

    void SetValue(const std::wstring& key, const std::wstring& value);
    void SetObjectMap(const std::wstring& key, const StringMap& object);
    void AddObjectToArray(const std::wstring& key, const StringMap& object);
    void AddStringToArray(const std::wstring& key, const std::wstring& value);
    void AddRootObject(const StringMap& object);
    // The empty text for a store with nothing in it.
    std::wstring ToJsonText();

private:
    CSafeMap<std::wstring, std::wstring> m_strings;
    CSafeMap<std::wstring, std::list<StringMap>> m_objectArrays;
    CSafeMap<std::wstring, std::list<std::wstring>> m_stringArrays;
    std::list<StringMap> m_rootObjects;
    CSafeMap<std::wstring, StringMap> m_objects;
};
