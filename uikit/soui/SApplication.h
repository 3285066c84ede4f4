#pragma once
// The toolkit's application object: one per process, made on the UI thread
// after the QApplication (and before any host window). It keeps
// - the resource providers ("TYPE:name" lookups, newest provider first),
// - the class factories (layout name -> window or skin class),
// - the skin and style pools (a default pool plus a stack windows push),
// - named colours, strings and control identifiers, default attributes per
//   class ("objattr" of the UI definition) and the default font,
// - the hooks: tooltip factory, real-window handler, translator,
// - the main message loop.
// Everything is UI thread only.
#include <QFont>
#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <vector>

#include "platform/qt/CMessageLoop.h"
#include "uikit/soui/IRenderTarget.h"
#include "uikit/soui/SInterfaces.h"
#include "uikit/soui/SResPools.h"
#include "uikit/soui/SResProvider.h"

namespace SOUI {

class SWindow;

// One entry of the named-identifier table.
struct SNamedID {
    wchar_t name[52];
    int id;
};

// The translator manager: identity unless a translator is installed.
class STranslatorMgr {
public:
    // Loads <language name="..."><context name="ctx"><message><source/><translation/>.
    bool InstallTranslator(pugi::xml_node languageNode);
    void SetLanguage(const SStringW& name) { m_language = name; }
    const SStringW& GetLanguage() const { return m_language; }
    SStringW tr(const SStringW& source, const SStringW& context) const;
    int GetCount() const { return static_cast<int>(m_tables.size()); }

private:
    std::vector<std::map<std::wstring, std::wstring>> m_tables;  // key: context + '\x1' + source
    SStringW m_language;
};

class SApplication {
public:
    explicit SApplication(const wchar_t* hostClassName = L"SOUIHOST");
    ~SApplication();
    SApplication(const SApplication&) = delete;
    SApplication& operator=(const SApplication&) = delete;

    static SApplication& getSingleton();
    static SApplication* getSingletonPtr();

    const SStringW& GetHostClassName() const { return m_hostClassName; }

    // Providers are not owned; uidef (such as "uidef:xml_init") is loaded from
    // the provider at once when given.
    void AddResProvider(IResProvider* provider, const wchar_t* uidef = nullptr);
    void RemoveResProvider(IResProvider* provider);
    int GetResProviderCount() const { return static_cast<int>(m_providers.size()); }
    // The i-th provider in the order they were added; null when out of range.
    IResProvider* GetResProvider(int i) const {
        return i >= 0 && i < GetResProviderCount() ? m_providers[static_cast<size_t>(i)] : nullptr;
    }
    // The toolkit's system named resources from provider (used only while
    // loading): the skins of "XML:SYS_XML_SKIN" go into the default skin pool
    // (their images are read at once), "XML:SYS_XML_EDITMENU" and
    // "XML:SYS_XML_MSGBOX" are kept (GetSystemXml). False when the system skins
    // are not there.
    bool LoadSystemNamedResource(IResProvider* provider);
    // A kept system resource by name ("SYS_XML_MSGBOX"); empty when not loaded.
    pugi::xml_node GetSystemXml(const SStringW& name) const;
    bool LoadRawBuffer(const SStringW& type, const SStringW& name, std::string& bytes);
    // resId: "TYPE:name" (no type: "LAYOUT").
    bool LoadXmlDocument(pugi::xml_document& doc, const SStringW& resId);
    bool LoadXmlDocument(pugi::xml_document& doc, const SStringW& name, const SStringW& type);
    // "TYPE:name" (no type: "IMG") or "file:///path"; null image when missing.
    QImage LoadImage(const SStringW& resId);
    // The UI definition: <uidef><font face= size=/><string>/<color>/<skin>/
    // <style>/<objattr> children, each inline or with src="values:string".
    bool InitUiDef(const SStringW& resId);

    // Class registration: T has SOUI_CLASS_NAME.
    template <class T>
    bool RegisterWindowClass() {
        if (T::GetClassType() != Window) return false;
        m_windowFactories[Key(T::GetClassName())] = {[] { return static_cast<SWindow*>(new T()); }, T::BaseClassName()};
        return true;
    }
    template <class T>
    bool RegisterSkinClass() {
        if (T::GetClassType() != Skin) return false;
        m_skinFactories[Key(T::GetClassName())] = [] { return static_cast<ISkinObj*>(new T()); };
        return true;
    }
    SWindow* CreateWindowByName(const SStringW& className) const;
    ISkinObj* CreateSkinByName(const SStringW& className) const;
    SStringW BaseClassOf(const SStringW& className) const;

    // Skins: the pushed pools from the newest down, then the default pool.
    SSkinPool* GetDefaultSkinPool() { return &m_skinPool; }
    void PushSkinPool(SSkinPool* pool);
    void PopSkinPool(SSkinPool* pool);
    ISkinObj* GetSkin(const SStringW& name, int scale);

    // Styles: "class=" looks here: pushed pools newest first, then the default.
    SStylePool* GetDefaultStylePool() { return m_stylePool; }
    void PushStylePool(SStylePool* pool);
    void PopStylePool(SStylePool* pool);
    pugi::xml_node GetStyle(const SStringW& className) const;
    // Default attributes of a control class (objattr), following base classes.
    std::vector<pugi::xml_node> GetObjDefAttrs(const SStringW& className) const;

    // Colours: "#RRGGBB", "#RRGGBBAA", "RGB(r,g,b)", "RGBA(r,g,b,a)",
    // "@color/name"; CR_INVALID when unreadable.
    COLORREF GetColor(const SStringW& value) const;
    void SetNamedColor(const SStringW& name, COLORREF cr) { m_colors[Key(name)] = cr; }
    // Resolves "@string/name"; other texts unchanged.
    SStringW GetString(const SStringW& value) const;
    void SetNamedString(const SStringW& name, const SStringW& text) { m_strings[Key(name)] = text; }
    int LoadColors(pugi::xml_node colorNode);
    int LoadStrings(pugi::xml_node stringNode);

    // The named-identifier table (copied; sorted by UTF-16 code units when
    // sorted is FALSE). Name2ID gives 0 for unknown names.
    void InitXmlNamedID(const SNamedID* ids, int count, BOOL sorted);
    int Name2ID(const SStringW& name) const;
    SStringW ID2Name(int id) const;

    // Fonts: "face:name,size:14,bold:1,italic:1,underline:1,strike:1,adding:2";
    // sizes are pixels at scale 100.
    void SetDefaultFont(const SStringW& face, int size);
    QFont GetFont(const SStringW& desc, int scale) const;
    QFont GetDefaultFont(int scale) const { return GetFont(SStringW(), scale); }

    // A measuring render target of cx x cy.
    std::unique_ptr<IRenderTarget> CreateRenderTarget(int cx, int cy) const;

    // Hooks. The application takes a reference of each hook object.
    void SetToolTipFactory(IToolTipFactory* factory);
    IToolTipFactory* GetToolTipFactory() const { return m_tipFactory; }
    void SetRealWndHandler(IRealWndHandler* handler);
    IRealWndHandler* GetRealWndHandler() const { return m_realWndHandler; }
    STranslatorMgr* GetTranslator() { return &m_translator; }

    // The main loop; Run shows nothing by itself and returns the quit code.
    CMessageLoop* GetMsgLoop() { return &m_mainLoop; }
    int Run(HWND mainWnd);

private:
    static std::wstring Key(const SStringW& s) {
        SStringW l = s;
        return l.MakeLower();
    }
    bool LoadUiDefPart(pugi::xml_node node, const char* childName, pugi::xml_document& holder);

    struct WindowFactory {
        std::function<SWindow*()> create;
        SStringW baseName;
    };
    SStringW m_hostClassName;
    std::vector<IResProvider*> m_providers;
    std::map<std::wstring, std::unique_ptr<pugi::xml_document>> m_systemXml;
    std::map<std::wstring, WindowFactory> m_windowFactories;
    std::map<std::wstring, std::function<ISkinObj*()>> m_skinFactories;
    SSkinPool m_skinPool;
    std::vector<SSkinPool*> m_skinStack;
    SStylePool* m_stylePool;
    std::vector<SStylePool*> m_styleStack;
    pugi::xml_document m_objAttrs;
    std::map<std::wstring, COLORREF> m_colors;
    std::map<std::wstring, SStringW> m_strings;
    std::vector<SNamedID> m_namedIds;
    std::map<std::wstring, QImage> m_imageCache;
    SStringW m_fontFace = L"DejaVu Sans";
    int m_fontSize = 12;
    IToolTipFactory* m_tipFactory = nullptr;
    IRealWndHandler* m_realWndHandler = nullptr;
    STranslatorMgr m_translator;
    CMessageLoop m_mainLoop;
};

// The translation of a user-visible text (identity when none is installed).
SStringW TR(const SStringW& source, const SStringW& context);

}  // namespace SOUI
