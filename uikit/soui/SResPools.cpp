#include "uikit/soui/SResPools.h"

#include "uikit/soui/SApplication.h"

namespace SOUI {

namespace {
std::wstring Lower(const SStringW& s) {
    SStringW l = s;
    return l.MakeLower();
}
// A state list made for another scale takes the picture drawn for that scale
// when the resources have one ("PNG:name@150"), so that it stays crisp. That
// picture has the scaled size already: the copy then draws it at 100.
// Nine-patch frames keep the 100 % picture (their margins are in its pixels).
void UseImageDrawnFor(ISkinObj* copy, int scale) {
    if (scale == 100 || !EqualNoCase(copy->GetObjectClass(), SSkinImgList::GetClassName())) return;
    for (const auto& [key, value] : copy->m_attrs) {
        if (!EqualNoCase(key, L"src")) continue;
        const QImage drawn = SApplication::getSingleton().LoadImage(value + SStringW::Fmt(L"@%d", scale));
        if (drawn.isNull()) return;
        static_cast<SSkinImgList*>(copy)->SetImage(drawn);
        copy->SetScale(100);
        return;
    }
}

}  // namespace

int SSkinPool::LoadSkins(pugi::xml_node skinNode) {
    int n = 0;
    for (pugi::xml_node child : skinNode.children()) {
        if (child.type() != pugi::node_element) continue;
        ISkinObj* skin = SApplication::getSingleton().CreateSkinByName(Utf8ToW(child.name()));
        if (!skin) continue;
        skin->InitFromXml(child);
        if (skin->GetName().IsEmpty()) {
            delete skin;
            continue;
        }
        AddSkin(skin);
        ++n;
    }
    return n;
}

void SSkinPool::AddSkin(ISkinObj* skin) {
    auto& byScale = m_skins[Lower(skin->GetName())];
    byScale.clear();
    byScale[skin->GetScale()].reset(skin);
}

ISkinObj* SSkinPool::GetSkin(const SStringW& name, int scale) {
    auto it = m_skins.find(Lower(name));
    if (it == m_skins.end() || it->second.empty()) return nullptr;
    auto& byScale = it->second;
    auto found = byScale.find(scale);
    if (found != byScale.end()) return found->second.get();
    // A scaled copy: the same class and attributes at the new scale.
    ISkinObj* base = byScale.begin()->second.get();
    ISkinObj* copy = SApplication::getSingleton().CreateSkinByName(base->GetObjectClass());
    if (!copy) return base;
    for (auto& [k, v] : base->m_attrs) copy->SetAttribute(k, v, TRUE);
    copy->SetScale(scale);
    UseImageDrawnFor(copy, scale);
    byScale[scale].reset(copy);
    return copy;
}

int SStylePool::Init(pugi::xml_node styleNode) {
    int n = 0;
    pugi::xml_node root = m_doc.child("style");
    if (!root) root = m_doc.append_child("style");
    for (pugi::xml_node cls : styleNode.children("class")) {
        SStringW name = Utf8ToW(cls.attribute("name").value());
        if (name.IsEmpty()) continue;
        pugi::xml_node old = GetStyle(name);
        if (old) root.remove_child(old);
        root.append_copy(cls);
        ++n;
    }
    return n;
}

void SStylePool::RemoveAll() { m_doc.reset(); }

pugi::xml_node SStylePool::GetStyle(const SStringW& name) const {
    std::string key = WToUtf8(name);
    for (pugi::xml_node cls : m_doc.child("style").children("class")) {
        if (key == cls.attribute("name").value()) return cls;
    }
    return pugi::xml_node();
}

int SStylePool::GetCount() const {
    int n = 0;
    for (pugi::xml_node c : m_doc.child("style").children("class")) {
        (void)c;
        ++n;
    }
    return n;
}

}  // namespace SOUI
