#pragma once
// Skins: named pictures that controls draw with, defined in a <skin> section
//   <imglist name="btn" src="PNG:btn" states="4"/>          state sprites
//   <imgframe name="bg" src="PNG:bg" margin="4,4,4,4"/>     nine-patch
//   <colorrect name="c" normalColor="#ff0000" hoverColor="#00ff00"/>
//   <gif name="loading" src="GIF:loading"/>                  animated
// A skin's state index: 0 normal, 1 hover, 2 pushed, 3 disabled (a skin with
// fewer states draws state 0). Skins are owned by their pool; a skin at a
// scale other than 100 is a scaled copy the pool makes on first request.
#include <QImage>
#include <vector>

#include "uikit/soui/IRenderTarget.h"
#include "uikit/soui/SObject.h"

namespace SOUI {

class ISkinObj : public SObject {
public:
    static const wchar_t* GetClassName() { return L"skinobj"; }
    static int GetClassType() { return Skin; }
    const wchar_t* GetObjectClass() const override { return L"skinobj"; }
    int GetObjectType() const override { return Skin; }
    bool IsClass(const wchar_t* name) const override { return EqualNoCase(name, L"skinobj"); }

    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;

    virtual void Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) = 0;
    // Size of one state at the skin's scale.
    virtual SIZE GetSkinSize() const { return SIZE{}; }
    virtual int GetStates() const { return 1; }

    const SStringW& GetName() const { return m_name; }
    int GetScale() const { return m_scale; }
    void SetScale(int scale) { m_scale = scale; }
    BYTE GetAlpha() const { return m_alpha; }
    // The attributes it was made with (to build scaled copies).
    std::vector<std::pair<SStringW, SStringW>> m_attrs;

protected:
    int Scaled(int v) const { return m_scale == 100 ? v : (v * m_scale + 50) / 100; }
    SStringW m_name;
    int m_scale = 100;
    BYTE m_alpha = 255;
};

class SSkinImgList : public ISkinObj {
    SOUI_CLASS_NAME(ISkinObj, L"imglist")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;
    SIZE GetSkinSize() const override;
    int GetStates() const override { return m_states; }
    void SetImage(const QImage& img) { m_image = img; }
    const QImage& GetImage() const { return m_image; }

protected:
    RECT StateRect(int state) const;  // in image pixels
    QImage m_image;
    int m_states = 1;
    bool m_vertical = false;
    bool m_tile = false;
};

class SSkinImgFrame : public SSkinImgList {
    SOUI_CLASS_NAME(SSkinImgList, L"imgframe")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;
    const RECT& GetMargin() const { return m_margin; }

private:
    RECT m_margin{};
};

class SSkinColorRect : public ISkinObj {
    SOUI_CLASS_NAME(ISkinObj, L"colorrect")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    void Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;
    int GetStates() const override { return 4; }

private:
    COLORREF m_colors[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
};

// An animated skin: frames with delays in hundredths of a second. Draw with a
// frame number makes that frame the active one and draws it stretched.
class SSkinAni : public ISkinObj {
    SOUI_CLASS_NAME(ISkinObj, L"skinani")
public:
    struct Frame {
        QImage image;
        int delay = 0;  // hundredths of a second
    };
    void Draw(IRenderTarget* rt, const RECT& rc, int frame, BYTE alpha = 255) override;
    SIZE GetSkinSize() const override;
    int GetStates() const override { return GetFrameCount(); }
    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }
    int GetActiveFrame() const { return m_activeFrame; }
    void SelectActiveFrame(int frame);
    // The delay of a frame (-1: the active one): the stored delay when the
    // skin has two frames or more and the index is valid, else -1.
    int GetFrameDelay(int frame = -1) const;

protected:
    std::vector<Frame> m_frames;
    int m_activeFrame = 0;
};

// "gif": frames decoded from a GIF (or any animation Qt reads).
class SSkinGif : public SSkinAni {
    SOUI_CLASS_NAME(SSkinAni, L"gif")
public:
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) override;
    // Both return the frame count (0 when nothing decoded).
    virtual int LoadFromFile(const SStringW& path);
    virtual int LoadFromMemory(const void* data, size_t size);
};

}  // namespace SOUI
