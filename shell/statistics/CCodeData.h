#pragma once
// One usage-statistics record: the top-level members "window", "button" and
// "type" and the event's details in the object "ext_data". Every value is a
// JSON string. Built and sent on the UI thread.
#include <list>
#include <string>

#include "foundation/config/CjJsonCpp.h"

class CCodeData : public CjJsonCpp {
public:
    CCodeData() = default;
    ~CCodeData() override = default;

    void SetWindow(const std::wstring& text) { SetString(L"window", text); }
    void SetButton(const std::wstring& text) { SetString(L"button", text); }
    void SetType(const std::wstring& text) { SetString(L"type", text); }

    // Members of "ext_data".
    void AddExt(const std::wstring& key, const std::wstring& value) { m_ext.SetString(key, value); }
    void AddExtObject(const std::wstring& key, const CjJsonCpp& object) { m_ext.SetObject(key, object); }
    void AddExtObjectArray(const std::wstring& key, const std::list<CjJsonCpp>& objects) {
        m_ext.SetObjectArray(key, objects);
    }
    void AddExtStringArray(const std::wstring& key, const std::list<std::wstring>& values) {
        m_ext.SetStringArray(key, values);
    }

    // Puts the details under "ext_data", then writes the record as compact
    // UTF-8 JSON.
    std::string ToString() override;

private:
    CjJsonCpp m_ext;
};
