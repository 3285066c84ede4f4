/*
 * Turns names from layouts and definitions into resources, window and skin objects, styles,
 * colours, strings, identifiers and fonts. The constructor publishes the one instance through
 * g_app and fills the class factories, so names can be resolved as soon as it returns. InitUiDef
 * then reads a definition through the provider list and feeds the pools and tables that the lookup
 * methods search later. Providers, pushed pools and translation tables are searched newest first,
 * so later additions override earlier ones. Class, colour, string and image tables use lower-cased
 * keys, while the identifier table compares names exactly.
 */
#include "uikit/soui/SApplication.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "uikit/soui/SWindow.h"
#include "uikit/soui/WndTextFunctions.h"

namespace SOUI {

void RegisterBuiltinClasses(SApplication* app);  // SBuiltinClasses.cpp

namespace {
SApplication* g_app = nullptr;
}

bool STranslatorMgr::InstallTranslator(pugi::xml_node lang) {
    if (!lang) return false;
    std::map<std::wstring, std::wstring> table;
    for (pugi::xml_node ctx : lang.children("context")) {
        std::wstring ctxName = Utf8ToW(ctx.attribute("name").value());
        for (pugi::xml_node msg : ctx.children("message")) {
            // The \x1 separator keeps pairs apart: context "ab" with source "c" and context "a"
            // with source "bc" would otherwise both become "abc". A message repeated within a
            // context replaces the earlier one.
            table[ctxName + L'\x1' + Utf8ToW(msg.child_value("source"))] = Utf8ToW(msg.child_value("translation"));
        }
    }
    m_tables.push_back(std::move(table));
    // The first named translator sets the language; later ones add tables but leave the name
    // alone, as they do one given through SetLanguage.
    if (m_language.IsEmpty()) m_language = Utf8ToW(lang.attribute("name").value());
    return true;
}

SStringW STranslatorMgr::tr(const SStringW& source, const SStringW& context) const {
    // An empty translation counts as missing, so the search goes on to older tables and finally
    // falls back to the source text.
    for (auto it = m_tables.rbegin(); it != m_tables.rend(); ++it) {
        auto found = it->find(context + L'\x1' + source);
        if (found != it->end() && !found->second.empty()) return found->second;
    }
    return source;
}

SStringW TR(const SStringW& source, const SStringW& context) {
    SApplication* app = SApplication::getSingletonPtr();
    return app ? app->GetTranslator()->tr(source, context) : source;
}

SApplication::SApplication(const wchar_t* hostClassName) : m_hostClassName(hostClassName), m_stylePool(new SStylePool) {
    // A second instance is refused before g_app is touched. As the constructor throws, the
    // destructor does not run, and the first instance stays published.
    if (g_app) throw std::runtime_error("SApplication exists already");
    g_app = this;
    RegisterBuiltinClasses(this);
    InstallTextMeasurePort();
}

SApplication::~SApplication() {
    RemoveTextMeasurePort();
    // Setting null gives back the reference taken on each hook.
    SetToolTipFactory(nullptr);
    SetRealWndHandler(nullptr);
    m_skinPool.Clear();
    m_stylePool->Release();
    // Cleared last, so that code run by the releases above can still reach the application.
    g_app = nullptr;
}

SApplication& SApplication::getSingleton() {
    if (!g_app) throw std::runtime_error("no SApplication");
    return *g_app;
}

SApplication* SApplication::getSingletonPtr() { return g_app; }

void SApplication::AddResProvider(IResProvider* provider, const wchar_t* uidef) {
    if (!provider) return;
    // Must come before InitUiDef, which looks the definition up through this list. The provider
    // stays listed even when the definition cannot be loaded.
    m_providers.push_back(provider);
    if (uidef && *uidef) InitUiDef(uidef);
}

void SApplication::RemoveResProvider(IResProvider* provider) {
    // Takes out every entry for this pointer, so a provider added twice is gone after one call.
    // Images already cached from it remain available.
    m_providers.erase(std::remove(m_providers.begin(), m_providers.end(), provider), m_providers.end());
}

bool SApplication::LoadSystemNamedResource(IResProvider* provider) {
    if (!provider) return false;
    // Searched first while loading, then taken out again.
    m_providers.push_back(provider);
    pugi::xml_document skins;
    // A name this provider lacks can still come from an older one, because the search runs down
    // the whole list.
    bool ok = LoadXmlDocument(skins, L"SYS_XML_SKIN", L"XML");
    if (ok) m_skinPool.LoadSkins(skins.child("skin") ? skins.child("skin") : skins.first_child());
    for (const wchar_t* name : {L"SYS_XML_EDITMENU", L"SYS_XML_MSGBOX"}) {
        auto doc = std::make_unique<pugi::xml_document>();
        // Stored only after a successful load, so a failed reload keeps the earlier document.
        if (LoadXmlDocument(*doc, name, L"XML")) m_systemXml[Key(name)] = std::move(doc);
    }
    // Removes the provider pushed above; this relies on the loads in between leaving the list as
    // they found it.
    m_providers.pop_back();
    return ok;
}

pugi::xml_node SApplication::GetSystemXml(const SStringW& name) const {
    auto it = m_systemXml.find(Key(name));
    // The node is a handle into the document owned by m_systemXml. Loading that resource again
    // replaces the document and invalidates nodes handed out before.
    return it == m_systemXml.end() ? pugi::xml_node() : it->second->document_element();
}

bool SApplication::LoadRawBuffer(const SStringW& type, const SStringW& name, std::string& bytes) {
    for (auto it = m_providers.rbegin(); it != m_providers.rend(); ++it) {
        if ((*it)->GetRawBuffer(type, name, bytes)) return true;
    }
    return false;
}

bool SApplication::LoadXmlDocument(pugi::xml_document& doc, const SStringW& resId) {
    SStringW type, name;
    ParseResId(resId, type, name, L"LAYOUT");
    return LoadXmlDocument(doc, name, type);
}

bool SApplication::LoadXmlDocument(pugi::xml_document& doc, const SStringW& name, const SStringW& type) {
    std::string bytes;
    // Mind the order: this method takes name then type, LoadRawBuffer takes type then name.
    if (!LoadRawBuffer(type, name, bytes)) return false;
    // load_buffer parses its own copy, so bytes may go away on return. The result converts to true
    // only when parsing succeeded.
    return static_cast<bool>(doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto));
}

QImage SApplication::LoadImage(const SStringW& resId) {
    std::wstring key = Key(resId);
    auto it = m_imageCache.find(key);
    // Null images are cached as well, so an id that failed once is answered from here without
    // asking the providers again.
    if (it != m_imageCache.end()) return it->second;
    QImage img;
    if (resId.Find(L"file:///") == 0) {
        img.load(QString::fromStdWString(resId.Mid(7)));
    } else {
        SStringW type, name;
        ParseResId(resId, type, name, L"IMG");
        std::string bytes;
        if (LoadRawBuffer(type, name, bytes)) {
            img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
        }
    }
    // Gives cached images one pixel format whatever the file held; a null image has nothing to
    // convert.
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_imageCache[key] = img;
    return img;
}

bool SApplication::LoadUiDefPart(pugi::xml_node node, const char* childName, pugi::xml_document& holder) {
    // A part is written inline or named by src="values:string" (whose document
    // holds the same element as its root or as the root's child).
    pugi::xml_attribute src = node.attribute("src");
    // An inline part needs no document: holder stays empty and the caller uses the node itself.
    if (!src) return true;
    if (!LoadXmlDocument(holder, Utf8ToW(src.value()))) return false;
    (void)childName;
    return true;
}

bool SApplication::InitUiDef(const SStringW& resId) {
    pugi::xml_document doc;
    if (!LoadXmlDocument(doc, resId)) return false;
    pugi::xml_node root = doc.child("uidef");
    if (!root) root = doc.first_child();
    // Handles one optional part. A part that is absent or whose document fails to load is skipped,
    // and InitUiDef still returns true.
    auto part = [&](const char* name, auto&& apply) {
        pugi::xml_node node = root.child(name);
        if (!node) return;
        if (node.attribute("src")) {
            // The node passed to apply points into holder, which is destroyed at the end of this
            // block, so it is valid only during the call.
            pugi::xml_document holder;
            if (!LoadUiDefPart(node, name, holder)) return;
            pugi::xml_node inner = holder.child(name);
            apply(inner ? inner : holder.first_child());
        } else {
            apply(node);
        }
    };
    if (pugi::xml_node font = root.child("font")) {
        // A font element without face or size gets the defaults written here; without a font
        // element the current default font stays.
        SetDefaultFont(Utf8ToW(font.attribute("face").as_string("DejaVu Sans")), font.attribute("size").as_int(12));
    }
    part("string", [&](pugi::xml_node n) { LoadStrings(n); });
    part("color", [&](pugi::xml_node n) { LoadColors(n); });
    part("skin", [&](pugi::xml_node n) { m_skinPool.LoadSkins(n); });
    part("style", [&](pugi::xml_node n) { m_stylePool->Init(n); });
    part("objattr", [&](pugi::xml_node n) {
        pugi::xml_node holder = m_objAttrs.child("objattr");
        if (!holder) holder = m_objAttrs.append_child("objattr");
        // Copies go into m_objAttrs because the source document dies with this call. Definitions
        // loaded later append to the same element, so defaults accumulate.
        for (pugi::xml_node c : n.children()) holder.append_copy(c);
    });
    return true;
}

SWindow* SApplication::CreateWindowByName(const SStringW& className) const {
    auto it = m_windowFactories.find(Key(className));
    // The factory makes a new object and the application keeps no pointer to it. Unregistered
    // names give null.
    return it == m_windowFactories.end() ? nullptr : it->second.create();
}

ISkinObj* SApplication::CreateSkinByName(const SStringW& className) const {
    auto it = m_skinFactories.find(Key(className));
    return it == m_skinFactories.end() ? nullptr : it->second();
}

SStringW SApplication::BaseClassOf(const SStringW& className) const {
    auto it = m_windowFactories.find(Key(className));
    return it == m_windowFactories.end() ? SStringW() : it->second.baseName;
}

// Only the pointer is kept, with no reference taken, so a pool must be popped before it is
// destroyed; GetSkin calls into every pool on the stack.
void SApplication::PushSkinPool(SSkinPool* pool) { m_skinStack.push_back(pool); }

void SApplication::PopSkinPool(SSkinPool* pool) {
    auto it = std::find(m_skinStack.rbegin(), m_skinStack.rend(), pool);
    // A reverse iterator's base is one past its element, hence the step first. With A, B, C on the
    // stack and B found, it.base() is C and next(it).base() is B. The pool need not be on top, and
    // its newest entry goes first.
    if (it != m_skinStack.rend()) m_skinStack.erase(std::next(it).base());
}

ISkinObj* SApplication::GetSkin(const SStringW& name, int scale) {
    if (name.IsEmpty()) return nullptr;
    for (auto it = m_skinStack.rbegin(); it != m_skinStack.rend(); ++it) {
        if (ISkinObj* s = (*it)->GetSkin(name, scale)) return s;
    }
    return m_skinPool.GetSkin(name, scale);
}

void SApplication::PushStylePool(SStylePool* pool) {
    // The stack holds its own reference, given back in PopStylePool.
    pool->AddRef();
    m_styleStack.push_back(pool);
}

void SApplication::PopStylePool(SStylePool* pool) {
    auto it = std::find(m_styleStack.rbegin(), m_styleStack.rend(), pool);
    // A pool that was never pushed must not be released, as no reference was taken for it.
    if (it == m_styleStack.rend()) return;
    // Taken off the stack before Release, which may drop the last reference.
    m_styleStack.erase(std::next(it).base());
    pool->Release();
}

pugi::xml_node SApplication::GetStyle(const SStringW& className) const {
    for (auto it = m_styleStack.rbegin(); it != m_styleStack.rend(); ++it) {
        if (pugi::xml_node n = (*it)->GetStyle(className)) return n;
    }
    return m_stylePool->GetStyle(className);
}

std::vector<pugi::xml_node> SApplication::GetObjDefAttrs(const SStringW& className) const {
    // Base classes first so that the class's own defaults win.
    std::vector<pugi::xml_node> chain;
    SStringW name = className;
    // The limit of 16 levels ends the walk even if registered base names form a loop; a class
    // naming itself as base stops it sooner.
    for (int guard = 0; !name.IsEmpty() && guard < 16; ++guard) {
        std::string key = WToUtf8(name);
        for (pugi::xml_node n : m_objAttrs.child("objattr").children()) {
            if (SStringW(Utf8ToW(n.name())).CompareNoCase(name.c_str()) == 0) chain.push_back(n);
        }
        SStringW base = BaseClassOf(name);
        if (base.CompareNoCase(name.c_str()) == 0) break;
        name = base;
    }
    // The walk collects derived before base. For class B based on A the chain is B, A and is
    // returned as A, B, so applying it in order lets B override A.
    std::reverse(chain.begin(), chain.end());
    return chain;
}

int SApplication::LoadColors(pugi::xml_node colorNode) {
    int n = 0;
    for (pugi::xml_attribute a : colorNode.attributes()) {
        // Values are resolved as they are stored, so "@color/name" works only for a colour loaded
        // earlier; attributes come before child elements. An unreadable value is stored as
        // CR_INVALID and still counted.
        SetNamedColor(Utf8ToW(a.name()), GetColor(Utf8ToW(a.value())));
        ++n;
    }
    for (pugi::xml_node c : colorNode.children()) {
        if (c.type() != pugi::node_element) continue;
        // An entry may carry its name and value as attributes or as tag and text:
        // <red>#FF0000</red> and <c name="red" value="#FF0000"/> store the same colour.
        SetNamedColor(Utf8ToW(c.attribute("name") ? c.attribute("name").value() : c.name()),
                      GetColor(Utf8ToW(c.attribute("value") ? c.attribute("value").value() : c.child_value())));
        ++n;
    }
    return n;
}

// Accepts the same two forms as LoadColors. Texts are stored as written, so a "@string/" reference
// inside one is not followed.
int SApplication::LoadStrings(pugi::xml_node stringNode) {
    int n = 0;
    for (pugi::xml_attribute a : stringNode.attributes()) {
        SetNamedString(Utf8ToW(a.name()), Utf8ToW(a.value()));
        ++n;
    }
    for (pugi::xml_node c : stringNode.children()) {
        if (c.type() != pugi::node_element) continue;
        SetNamedString(Utf8ToW(c.attribute("name") ? c.attribute("name").value() : c.name()),
                       Utf8ToW(c.attribute("value") ? c.attribute("value").value() : c.child_value()));
        ++n;
    }
    return n;
}

COLORREF SApplication::GetColor(const SStringW& raw) const {
    SStringW v = raw;
    v.Trim();
    if (v.IsEmpty()) return CR_INVALID;
    if (v.Find(L"@color/") == 0) {
        auto it = m_colors.find(Key(v.Mid(7)));
        return it == m_colors.end() ? CR_INVALID : it->second;
    }
    if (v[0] == L'#') {
        SStringW hex = v.Mid(1);
        // Checked first because wcstoul stops at the first bad digit and would return the part
        // before it as a number.
        for (wchar_t c : hex)
            if (!std::iswxdigit(c)) return CR_INVALID;
        unsigned long n = std::wcstoul(hex.c_str(), nullptr, 16);
        // "#336699" parses to 0x336699 and splits into 0x33, 0x66 and 0x99, with full alpha. In
        // the 8-digit form alpha is the last byte.
        if (hex.GetLength() == 6) return RGBA((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF, 255);
        if (hex.GetLength() == 8) return RGBA((n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
        // Multiplying by 17 doubles a hex digit: "#3AF" gives 0x33, 0xAA and 0xFF.
        if (hex.GetLength() == 3)
            return RGBA(((n >> 8) & 0xF) * 17, ((n >> 4) & 0xF) * 17, (n & 0xF) * 17, 255);
        return CR_INVALID;
    }
    SStringW lower = v;
    lower.MakeLower();
    unsigned r = 0, g = 0, b = 0, a = 255;
    // The literals in the formats are case sensitive, hence the lower-cased copy. For "rgb(1,2,3)"
    // the first scan stops at the missing "a" before converting anything, so alpha keeps its 255.
    if (std::swscanf(lower.c_str(), L"rgba(%u,%u,%u,%u)", &r, &g, &b, &a) == 4 ||
        std::swscanf(lower.c_str(), L"rgb(%u,%u,%u)", &r, &g, &b) == 3) {
        return RGBA(r, g, b, a);
    }
    // Whatever matched no format is tried as a bare colour name.
    auto it = m_colors.find(Key(v));
    return it == m_colors.end() ? CR_INVALID : it->second;
}

SStringW SApplication::GetString(const SStringW& value) const {
    if (value.Find(L"@string/") != 0) return value;
    auto it = m_strings.find(Key(value.Mid(8)));
    // An unknown name returns the reference itself, not an empty text; OpenLink relies on this to
    // spot unresolved targets.
    return it == m_strings.end() ? value : it->second;
}

namespace {
// UTF-16 code-unit order (what the table is sorted by), for any wchar_t width.
int CompareUtf16(const std::wstring& a, const std::wstring& b) {
    // Comparing wchar_t directly would differ where it is 32 bits wide: U+10000 is greater than
    // U+FFFF as a number, but sorts before it here because its first UTF-16 unit is 0xD800.
    QString qa = QString::fromStdWString(a), qb = QString::fromStdWString(b);
    int n = std::min(qa.size(), qb.size());
    for (int i = 0; i < n; ++i) {
        if (qa[i].unicode() != qb[i].unicode()) return qa[i].unicode() < qb[i].unicode() ? -1 : 1;
    }
    return qa.size() == qb.size() ? 0 : (qa.size() < qb.size() ? -1 : 1);
}
}  // namespace

// Replaces the whole table. When sorted is true the order is taken on trust, and entries out of
// CompareUtf16 order may not be found by Name2ID.
void SApplication::InitXmlNamedID(const SNamedID* ids, int count, BOOL sorted) {
    m_namedIds.assign(ids, ids + std::max(count, 0));
    if (!sorted) {
        std::sort(m_namedIds.begin(), m_namedIds.end(),
                  [](const SNamedID& a, const SNamedID& b) { return CompareUtf16(a.name, b.name) < 0; });
    }
}

int SApplication::Name2ID(const SStringW& name) const {
    // Binary search over the half-open range [lo, hi). Among a, b, c, looking for c tests index 1,
    // moves lo to 2 and finds it there. An empty table skips the loop.
    size_t lo = 0, hi = m_namedIds.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = CompareUtf16(m_namedIds[mid].name, name);
        if (c == 0) return m_namedIds[mid].id;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return 0;
}

SStringW SApplication::ID2Name(int id) const {
    // The table is ordered by name, not id, so this is a linear scan; when names share an id, the
    // first in table order is returned.
    for (auto& e : m_namedIds)
        if (e.id == id) return e.name;
    return SStringW();
}

void SApplication::SetDefaultFont(const SStringW& face, int size) {
    m_fontFace = face;
    m_fontSize = size > 0 ? size : 12;
}

QFont SApplication::GetFont(const SStringW& desc, int scale) const {
    SStringW face = m_fontFace;
    int size = m_fontSize;
    bool bold = false, italic = false, underline = false, strike = false;
    SStringW rest = desc;
    while (!rest.IsEmpty()) {
        int comma = rest.Find(L',');
        SStringW item = comma < 0 ? rest : rest.Left(comma);
        rest = comma < 0 ? SStringW() : rest.Mid(comma + 1);
        int colon = item.Find(L':');
        // Items without a colon are ignored, so empty items from stray commas do no harm.
        if (colon < 0) continue;
        SStringW key = item.Left(colon), value = item.Mid(colon + 1);
        key.Trim();
        value.Trim();
        // Items apply from left to right and the last one wins. "adding" starts from the default
        // size, not from an earlier "size": with default 12, "size:20,adding:2" gives 14.
        if (EqualNoCase(key, L"face")) face = value;
        else if (EqualNoCase(key, L"size")) size = ParseInt(value);
        else if (EqualNoCase(key, L"adding")) size = m_fontSize + ParseInt(value);
        else if (EqualNoCase(key, L"bold")) bold = ParseBool(value);
        else if (EqualNoCase(key, L"italic")) italic = ParseBool(value);
        else if (EqualNoCase(key, L"underline")) underline = ParseBool(value);
        else if (EqualNoCase(key, L"strike")) strike = ParseBool(value);
    }
    QFont f(QString::fromStdWString(face));
    // Adding 50 rounds to the nearest pixel: 13 at scale 150 is (1950 + 50) / 100 = 20. The
    // minimum of 1 is there because Qt rejects pixel sizes of zero or less.
    f.setPixelSize(std::max(1, (size * scale + 50) / 100));
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    f.setStrikeOut(strike);
    return f;
}

std::unique_ptr<IRenderTarget> SApplication::CreateRenderTarget(int cx, int cy) const {
    return std::make_unique<IRenderTarget>(cx, cy);
}

void SApplication::SetToolTipFactory(IToolTipFactory* factory) {
    // The new object is referenced before the old one is released, so setting the current factory
    // again cannot destroy it in between.
    if (factory) factory->AddRef();
    if (m_tipFactory) m_tipFactory->Release();
    m_tipFactory = factory;
}

void SApplication::SetRealWndHandler(IRealWndHandler* handler) {
    // Same order as in SetToolTipFactory, for the same reason.
    if (handler) handler->AddRef();
    if (m_realWndHandler) m_realWndHandler->Release();
    m_realWndHandler = handler;
}

int SApplication::Run(HWND mainWnd) {
    (void)mainWnd;
    return m_mainLoop.Run();
}

}  // namespace SOUI
