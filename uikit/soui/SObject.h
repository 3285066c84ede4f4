#pragma once
// Base of every object a layout creates (windows and skins): class identity
// (layout name, base name, kind) and attributes set from XML or at run time.
#include <pugixml.hpp>

#include "uikit/soui/SouiDefs.h"

namespace SOUI {

enum { Obj_None = 0, Window = 1, Skin = 2 };

SStringW Utf8ToW(const char* utf8);
std::string WToUtf8(const SStringW& text);

class SObject {
public:
    virtual ~SObject() = default;
    static const wchar_t* GetClassName() { return L"object"; }
    static int GetClassType() { return Obj_None; }
    virtual const wchar_t* GetObjectClass() const { return L"object"; }
    virtual int GetObjectType() const { return Obj_None; }
    virtual bool IsClass(const wchar_t* name) const { return EqualNoCase(name, L"object"); }

    // S_OK (redraw), S_FALSE (accepted, no redraw) or a failure (E_FAIL; an
    // attribute nobody knows gives E_ATTR_UNKNOWN). bLoading while a layout is built.
    virtual HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading);
    // Applies every attribute of the node, then OnInitFinished.
    virtual BOOL InitFromXml(pugi::xml_node node);
    virtual void OnInitFinished(pugi::xml_node) {}
};

// Attribute value helpers: booleans ("0"/"false" off), integers (decimal or
// 0x hexadecimal), "a,b,c,d" lists.
bool ParseBool(const SStringW& value);
int ParseInt(const SStringW& value);
bool ParseRect(const SStringW& value, RECT& rc);  // 1, 2 or 4 numbers
bool ParseSize(const SStringW& value, SIZE& sz);

}  // namespace SOUI
