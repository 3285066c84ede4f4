/*
 * Keeps members in one map per kind and converts them, level by level, to a Json::Value when text
 * is asked for. Nested builders are stored as copies, so later changes to the source do not show
 * in the output; GetObjectRef reaches the stored copy.
 */
#include "foundation/config/CjJsonCpp.h"

#include "foundation/config/JsonFunctions.h"
#include "foundation/text/StringConvert.h"

CjJsonCpp& CjJsonCpp::SetString(const std::wstring& key, const std::wstring& value) {
    m_strings[key] = value;
    return *this;
}

// Merges into the members already set: equal keys are replaced, others stay.
CjJsonCpp& CjJsonCpp::SetStrings(const std::map<std::wstring, std::wstring>& values) {
    for (const auto& [k, v] : values) m_strings[k] = v;
    return *this;
}

CjJsonCpp& CjJsonCpp::SetStringArray(const std::wstring& key, const std::list<std::wstring>& values) {
    m_stringArrays[key] = values;
    return *this;
}

CjJsonCpp& CjJsonCpp::AddToStringArray(const std::wstring& key, const std::wstring& value) {
    m_stringArrays[key].push_back(value);
    return *this;
}

CjJsonCpp& CjJsonCpp::SetObject(const std::wstring& key, const CjJsonCpp& object) {
    m_objects[key] = object;
    return *this;
}

CjJsonCpp& CjJsonCpp::SetObjectArray(const std::wstring& key, const std::list<CjJsonCpp>& objects) {
    m_objectArrays[key] = objects;
    return *this;
}

// A std::map does not move its entries, so the reference stays valid while other keys are added.
std::wstring& CjJsonCpp::GetStringRef(std::wstring key) { return m_strings[key]; }
std::list<std::wstring>& CjJsonCpp::GetStringArrayRef(std::wstring key) { return m_stringArrays[key]; }
CjJsonCpp& CjJsonCpp::GetObjectRef(std::wstring key) { return m_objects[key]; }

Json::Value CjJsonCpp::ToJsonValue() const {
    Json::Value root;
    for (const auto& [key, value] : m_strings) root[Unicode2Utf8Str(key)] = Unicode2Utf8Str(value);
    for (const auto& [key, list] : m_stringArrays) {
        // The key is created inside the loop, so an empty list writes no member.
        for (const auto& item : list) root[Unicode2Utf8Str(key)].append(Unicode2Utf8Str(item));
    }
    // Nested builders are converted by ToJsonValue, not ToString, so members that a derived
    // ToString would add are not written for them.
    for (const auto& [key, object] : m_objects) root[Unicode2Utf8Str(key)] = object.ToJsonValue();
    for (const auto& [key, list] : m_objectArrays) {
        for (const auto& item : list) root[Unicode2Utf8Str(key)].append(item.ToJsonValue());
    }
    return root;
}

std::string CjJsonCpp::ToString() { return JsonToString(ToJsonValue(), false); }

std::wstring CjJsonCpp::ToWString() { return Utf82UnicodeStr(ToString()); }
