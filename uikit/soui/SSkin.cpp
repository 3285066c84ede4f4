/*
 * Loads and draws the pictures behind controls. Attributes arrive one by one through SetAttribute;
 * each class takes those it knows, hands the rest to its base, and what is accepted along the way
 * goes into m_attrs so that a scaled copy can be built. Image skins cut the rectangle of a state
 * out of one sprite sheet and stretch, tile or nine-slice it. Animated skins hold decoded frames
 * and remember which one is active; a GIF fills them from a file or from memory. An image skin
 * without a picture and an animation without frames draw nothing and report an empty size.
 */
#include "uikit/soui/SSkin.h"

#include <QBuffer>
#include <QFile>
#include <QByteArray>
#include <QImageReader>

#include "uikit/soui/SApplication.h"

namespace SOUI {

// The attribute is recorded before it is known to be valid, so m_attrs can hold unknown names too.
// Derived classes record the names they take themselves and pass on the others, which keeps every
// attribute in the list once and in its original order.
HRESULT ISkinObj::SetAttribute(const SStringW& name, const SStringW& value, BOOL) {
    m_attrs.emplace_back(name, value);
    if (EqualNoCase(name, L"name")) m_name = value;
    else if (EqualNoCase(name, L"alpha")) m_alpha = static_cast<BYTE>(ParseInt(value));
    else if (EqualNoCase(name, L"scale")) m_scale = ParseInt(value);
    else if (EqualNoCase(name, L"enableColorize") || EqualNoCase(name, L"filterLevel")) return S_FALSE;
    else return E_ATTR_UNKNOWN;
    return S_OK;
}

HRESULT SSkinImgList::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"src")) {
        m_attrs.emplace_back(name, value);
        m_image = SApplication::getSingleton().LoadImage(value);
        return S_OK;
    }
    if (EqualNoCase(name, L"states")) {
        m_attrs.emplace_back(name, value);
        // StateRect divides by m_states, so "0", a negative number or anything parsed as 0 must
        // become 1.
        m_states = std::max(1, ParseInt(value));
        return S_OK;
    }
    if (EqualNoCase(name, L"vertical")) {
        m_attrs.emplace_back(name, value);
        m_vertical = ParseBool(value);
        return S_OK;
    }
    if (EqualNoCase(name, L"tile")) {
        m_attrs.emplace_back(name, value);
        m_tile = ParseBool(value);
        return S_OK;
    }
    return ISkinObj::SetAttribute(name, value, bLoading);
}

// Sprites are equal slices, side by side unless m_vertical is set. A 400 pixel wide image with 4
// states gives slices of 100, so state 2 is x 200 to 300. An index outside the range falls back to
// slice 0, and pixels left over by the integer division belong to no state.
RECT SSkinImgList::StateRect(int state) const {
    if (state < 0 || state >= m_states) state = 0;
    int w = m_image.width(), h = m_image.height();
    if (m_vertical) {
        int sh = h / m_states;
        return RECT{0, state * sh, w, state * sh + sh};
    }
    int sw = w / m_states;
    return RECT{state * sw, 0, state * sw + sw, h};
}

SIZE SSkinImgList::GetSkinSize() const {
    if (m_image.isNull()) return SIZE{};
    RECT r = StateRect(0);
    return SIZE{Scaled(r.right - r.left), Scaled(r.bottom - r.top)};
}

void SSkinImgList::Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (m_image.isNull()) return;
    RECT src = StateRect(state);
    // The caller's opacity and the skin's own multiply: 128 and 128 give 128 * 128 / 255 = 64.
    BYTE a = static_cast<BYTE>(alpha * m_alpha / 255);
    if (!m_tile) {
        rt->DrawBitmap(m_image, src, rc, a);
        return;
    }
    // The slice is cut out first because the tiled draw repeats the whole pixmap; with the full
    // sheet the other states would show up in the pattern.
    QImage piece = m_image.copy(src.left, src.top, src.right - src.left, src.bottom - src.top);
    if (QPainter* p = rt->GetPainter()) {
        p->save();
        p->setOpacity(a / 255.0);
        p->drawTiledPixmap(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top), QPixmap::fromImage(piece));
        p->restore();
    }
}

HRESULT SSkinImgFrame::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    auto keep = [&] { m_attrs.emplace_back(name, value); };
    if (EqualNoCase(name, L"margin")) {
        keep();
        ParseRect(value, m_margin);
    } else if (EqualNoCase(name, L"margin-x")) {
        keep();
        m_margin.left = m_margin.right = ParseInt(value);
    } else if (EqualNoCase(name, L"margin-y")) {
        keep();
        m_margin.top = m_margin.bottom = ParseInt(value);
    } else if (EqualNoCase(name, L"left")) {
        keep();
        m_margin.left = ParseInt(value);
    } else if (EqualNoCase(name, L"top")) {
        keep();
        m_margin.top = ParseInt(value);
    } else if (EqualNoCase(name, L"right")) {
        keep();
        m_margin.right = ParseInt(value);
    } else if (EqualNoCase(name, L"bottom")) {
        keep();
        m_margin.bottom = ParseInt(value);
    } else {
        return SSkinImgList::SetAttribute(name, value, bLoading);
    }
    return S_OK;
}

// The source is cut at the unscaled margins, the target at the scaled ones. A margin of 4 at scale
// 150 takes 4 source pixels and fills (4 * 150 + 50) / 100 = 6; in a target 10 wide it is capped
// at 5, so the left and right columns meet but never overlap.
void SSkinImgFrame::Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
    if (m_image.isNull()) return;
    RECT s = StateRect(state);
    const RECT& m = m_margin;
    // Destination margins follow the scale; never more than the target allows.
    int dl = std::min<int>(Scaled(m.left), (rc.right - rc.left) / 2);
    int dr = std::min<int>(Scaled(m.right), (rc.right - rc.left) / 2);
    int dt = std::min<int>(Scaled(m.top), (rc.bottom - rc.top) / 2);
    int db = std::min<int>(Scaled(m.bottom), (rc.bottom - rc.top) / 2);
    int sx[4] = {s.left, s.left + m.left, s.right - m.right, s.right};
    int sy[4] = {s.top, s.top + m.top, s.bottom - m.bottom, s.bottom};
    int dx[4] = {rc.left, rc.left + dl, rc.right - dr, rc.right};
    int dy[4] = {rc.top, rc.top + dt, rc.bottom - db, rc.bottom};
    BYTE a = static_cast<BYTE>(alpha * m_alpha / 255);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            RECT src{sx[col], sy[row], sx[col + 1], sy[row + 1]};
            RECT dst{dx[col], dy[row], dx[col + 1], dy[row + 1]};
            // A zero margin makes its row or column of cells empty, and a small target leaves no
            // room for the middle. Such cells are left out.
            if (src.right <= src.left || src.bottom <= src.top || dst.right <= dst.left || dst.bottom <= dst.top) continue;
            rt->DrawBitmap(m_image, src, dst, a);
        }
    }
}

HRESULT SSkinColorRect::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    // The order matches the state indices, so the position of a name is also the index into
    // m_colors.
    static const wchar_t* names[4] = {L"normalColor", L"hoverColor", L"pushDownColor", L"disableColor"};
    for (int i = 0; i < 4; ++i) {
        if (EqualNoCase(name, names[i])) {
            m_attrs.emplace_back(name, value);
            m_colors[i] = SApplication::getSingleton().GetColor(value);
            return S_OK;
        }
    }
    return ISkinObj::SetAttribute(name, value, bLoading);
}

// A state without a colour of its own uses the normal colour; if that is unset as well, nothing is
// painted.
void SSkinColorRect::Draw(IRenderTarget* rt, const RECT& rc, int state, BYTE) {
    if (state < 0 || state > 3 || m_colors[state] == CR_INVALID) state = 0;
    if (m_colors[state] != CR_INVALID) rt->FillSolidRect(rc, m_colors[state]);
}

// An invalid index leaves the active frame as it was. Together with the reset to 0 on every load,
// this keeps m_activeFrame inside m_frames whenever there are frames.
void SSkinAni::SelectActiveFrame(int frame) {
    if (frame >= 0 && frame < GetFrameCount()) m_activeFrame = frame;
}

int SSkinAni::GetFrameDelay(int frame) const {
    if (frame == -1) frame = m_activeFrame;
    if (GetFrameCount() < 2 || frame < 0 || frame >= GetFrameCount()) return -1;
    return m_frames[static_cast<size_t>(frame)].delay;
}

SIZE SSkinAni::GetSkinSize() const {
    if (m_frames.empty()) return SIZE{};
    return SIZE{Scaled(m_frames[0].image.width()), Scaled(m_frames[0].image.height())};
}

void SSkinAni::Draw(IRenderTarget* rt, const RECT& rc, int frame, BYTE alpha) {
    if (m_frames.empty()) return;
    // An index out of range, such as -1, draws the frame that is already active.
    SelectActiveFrame(frame);
    const QImage& img = m_frames[static_cast<size_t>(m_activeFrame)].image;
    rt->DrawBitmap(img, RECT{0, 0, img.width(), img.height()}, rc, static_cast<BYTE>(alpha * m_alpha / 255));
}

HRESULT SSkinGif::SetAttribute(const SStringW& name, const SStringW& value, BOOL bLoading) {
    if (EqualNoCase(name, L"src")) {
        m_attrs.emplace_back(name, value);
        SStringW type, resName;
        // Exactly one colon splits the value into type and name: "GIF:loading" gives type "GIF"
        // and name "loading". A value without a colon is a name of type "gif".
        int colon = value.Find(L':');
        if (colon >= 0 && value.Find(L':', colon + 1) < 0) {
            type = value.Left(colon);
            resName = value.Mid(colon + 1);
        } else {
            type = L"gif";
            resName = colon >= 0 ? value.Left(colon) : value;
        }
        std::string bytes;
        if (SApplication::getSingleton().LoadRawBuffer(type, resName, bytes)) LoadFromMemory(bytes.data(), bytes.size());
        return S_OK;
    }
    return SSkinAni::SetAttribute(name, value, bLoading);
}

namespace {

// The delay of each image of a GIF as its file stores it, in hundredths of a
// second (0 where a frame has none). Qt's reader turns 0 into its own
// default; the player counts 0 as 90 ms itself, so it needs the stored value.
std::vector<int> StoredGifDelays(const QByteArray& data) {
    std::vector<int> delays;
    // Reads past the end yield 0, so truncated data ends the loops below without touching memory
    // outside the array.
    auto byte = [&](qsizetype i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0u; };
    if (data.size() < 13 || !data.startsWith("GIF")) return delays;
    // The 6 byte signature and the 7 byte screen descriptor come first. If the top bit of byte 10
    // is set, a colour table follows with 3 * 2^(n+1) bytes, n being the low three bits: n = 7
    // gives 768.
    qsizetype pos = 13;
    if (byte(10) & 0x80) pos += 3 * (qsizetype(1) << ((byte(10) & 7) + 1));
    // Data comes as blocks with a leading length byte, and a length of 0 ends the chain. The last
    // step moves past that 0.
    auto skipSubBlocks = [&] {
        while (pos < data.size() && byte(pos) != 0) pos += byte(pos) + 1;
        ++pos;
    };
    int pending = 0;
    while (pos < data.size()) {
        unsigned char kind = byte(pos);
        if (kind == 0x21) {
            // A graphic control extension holds the delay of the image after it, low byte first:
            // 0x0A 0x00 is 10 hundredths. It waits in pending until that image is reached.
            if (byte(pos + 1) == 0xF9 && byte(pos + 2) >= 4) pending = static_cast<int>(byte(pos + 4) | (byte(pos + 5) << 8));
            pos += 2;
            skipSubBlocks();
        } else if (kind == 0x2C) {
            // The image descriptor takes 10 bytes with its marker, and its last byte tells whether
            // a local colour table follows.
            unsigned char packed = byte(pos + 9);
            pos += 10;
            if (packed & 0x80) pos += 3 * (qsizetype(1) << ((packed & 7) + 1));
            ++pos;  // LZW minimum code size
            skipSubBlocks();
            delays.push_back(pending);
            // Cleared so that an image without its own control block gets 0 and not the delay of
            // the one before.
            pending = 0;
        } else {
            break;  // trailer or damage
        }
    }
    return delays;
}

std::vector<SSkinAni::Frame> Decode(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    std::vector<int> stored = StoredGifDelays(bytes);
    std::vector<SSkinAni::Frame> frames;
    for (;;) {
        QImage img = reader.read();
        if (img.isNull()) break;
        size_t i = frames.size();
        // Images and stored delays are paired by index. Where the scan found fewer entries, Qt's
        // delay is used, converted from milliseconds to hundredths.
        int delay = i < stored.size() ? stored[i] : reader.nextImageDelay() / 10;
        frames.push_back({img.convertToFormat(QImage::Format_ARGB32_Premultiplied), delay});
        if (!reader.canRead()) break;
    }
    return frames;
}
}  // namespace

int SSkinGif::LoadFromFile(const SStringW& path) {
    QFile file(QString::fromStdWString(path));
    m_frames = file.open(QIODevice::ReadOnly) ? Decode(file.readAll()) : std::vector<Frame>();
    // The old index may lie beyond the new frame list, so it goes back to 0 with every load.
    m_activeFrame = 0;
    return GetFrameCount();
}

int SSkinGif::LoadFromMemory(const void* data, size_t size) {
    m_frames = Decode(QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
    m_activeFrame = 0;
    return GetFrameCount();
}

}  // namespace SOUI
