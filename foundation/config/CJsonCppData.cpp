/*
 * Collects wide-text entries in one container per kind and turns them into JSON only in
 * ToJsonText, which fills a single Json::Value container by container. Objects are written last,
 * so an object that is not empty replaces a string or array stored under the same key. Writing
 * does not empty the store: a later call writes the old entries together with the new ones.
 */
#include "foundation/config/CJsonCppData.h"

#include <json/value.h>

#include "foundation/config/JsonFunctions.h"
#include "foundation/text/StringConvert.h"

namespace {

Json::Value ObjectOf(const CJsonCppData::StringMap& map) {
    Json::Value object;
    for (const auto& [k, v] : map) object[Unicode2Utf8Str(k)] = Unicode2Utf8Str(v);
    return object;
}

}  // namespace

void CJsonCppData::SetValue(const std::wstring& key, const std::wstring& value) { m_strings.Set(key, value); }

void CJsonCppData::SetObjectMap(const std::wstring& key, const StringMap& object) { m_objects.Set(key, object); }

void CJsonCppData::AddObjectToArray(const std::wstring& key, const StringMap& object) {
    m_objectArrays.At(key).push_back(object);
}

void CJsonCppData::AddStringToArray(const std::wstring& key, const std::wstring& value) {
    m_stringArrays.At(key).push_back(value);
}

void CJsonCppData::AddRootObject(const StringMap& object) { m_rootObjects.push_back(object); }

std::wstring CJsonCppData::ToJsonText() {
    if (m_strings.GetMap().empty() && m_objectArrays.GetMap().empty() && m_stringArrays.GetMap().empty() &&
        m_rootObjects.empty() && m_objects.GetMap().empty()) {
        return L"";
    }
    Json::Value root;
    for (const auto& [key, value] : m_strings.GetMap()) root[Unicode2Utf8Str(key)] = Unicode2Utf8Str(value);
    for (const auto& [key, list] : m_objectArrays.GetMap()) {
        const std::string k = Unicode2Utf8Str(key);
        bool appended = false;
        for (const auto& map : list) {
            Json::Value object = ObjectOf(map);
            // ObjectOf gives a null value for an empty map, and empty() is true for null, so such
            // maps add no element.
            if (object.empty()) continue;
            root[k].append(object);
            appended = true;
        }
        // A list of nothing but empty maps still writes its key, as [].
        if (!appended) root[k] = Json::Value(Json::arrayValue);
    }
    for (const auto& [key, list] : m_stringArrays.GetMap()) {
        const std::string k = Unicode2Utf8Str(key);
        if (list.empty()) root[k] = Json::Value(Json::arrayValue);
        for (const auto& text : list) root[k].append(Unicode2Utf8Str(text));
    }
    for (const auto& map : m_rootObjects) {
        Json::Value object = ObjectOf(map);
        // The first append turns the null root into an array. If only empty maps were added, root
        // stays null and the text is "null".
        if (!object.empty()) root.append(object);
    }
    for (const auto& [key, map] : m_objects.GetMap()) {
        Json::Value object = ObjectOf(map);
        if (!object.empty()) root[Unicode2Utf8Str(key)] = object;
    }
    return Utf82UnicodeStr(JsonToString(root, false));
}
