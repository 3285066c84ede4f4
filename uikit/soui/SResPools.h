#pragma once
// Pools of named skins and of style classes. The application keeps a default
// pool of each plus a stack of pools that windows push while they are built,
// so a window's own classes resolve before the global ones.
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "uikit/soui/SSkin.h"

namespace SOUI {

class SSkinPool {
public:
    // Creates the skins of a <skin> node's children; returns how many.
    int LoadSkins(pugi::xml_node skinNode);
    void AddSkin(ISkinObj* skin);  // takes ownership; replaces a skin of the same name
    // The skin at a scale (a scaled copy made on first request), or null.
    ISkinObj* GetSkin(const SStringW& name, int scale);
    void Clear() { m_skins.clear(); }
    int GetCount() const { return static_cast<int>(m_skins.size()); }

private:
    // key: lower-case name, then scale
    std::map<std::wstring, std::map<int, std::unique_ptr<ISkinObj>>> m_skins;
};

// Style classes: <class name="cls_x" attr="value" .../>, looked up by name.
// Reference counted: the creator holds one reference.
class SStylePool {
public:
    void AddRef() { ++m_ref; }
    void Release() {
        if (--m_ref == 0) delete this;
    }
    // Copies the <class> children of node; returns how many.
    int Init(pugi::xml_node styleNode);
    void RemoveAll();
    pugi::xml_node GetStyle(const SStringW& name) const;
    int GetCount() const;

private:
    ~SStylePool() = default;
    pugi::xml_document m_doc;
    int m_ref = 1;
};

}  // namespace SOUI
