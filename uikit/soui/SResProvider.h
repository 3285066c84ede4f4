#pragma once
// Resource providers: where the toolkit finds a resource named "TYPE:name"
// (layouts, UI definitions, images). SResProviderFiles reads a folder, either
// a real one or a Qt resource prefix such as ":/app", through its index file
// "uires.idx":
//
//   <resource>
//     <LAYOUT> <file name="XML_MAINWND" path="layout/main.xml"/> </LAYOUT>
//     <PNG>    <file name="logo" path="image/logo.png"/> </PNG>
//   </resource>
//
// Types and names match without regard to case. A resource that the index
// does not list is looked for at "<root>/<type>/<name>" (lower-case type).
#include <map>
#include <string>

#include "uikit/soui/SouiDefs.h"

namespace SOUI {

class IResProvider {
public:
    virtual ~IResProvider() = default;
    virtual bool HasResource(const SStringW& type, const SStringW& name) = 0;
    // The resource's bytes; false when it is not there.
    virtual bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& bytes) = 0;
};

class SResProviderFiles : public IResProvider {
public:
    // Reads the index at once; false when the root has no readable folder.
    bool Init(const SStringW& root);
    bool HasResource(const SStringW& type, const SStringW& name) override;
    bool GetRawBuffer(const SStringW& type, const SStringW& name, std::string& bytes) override;

private:
    SStringW PathOf(const SStringW& type, const SStringW& name) const;
    SStringW m_root;
    std::map<std::wstring, std::wstring> m_index;  // "type:name" lower-case -> relative path
};

// Splits "TYPE:name" at the first ':'; without ':' the type is defType.
void ParseResId(const SStringW& id, SStringW& type, SStringW& name, const wchar_t* defType = L"LAYOUT");

}  // namespace SOUI
