/*
 * Maps "TYPE:name" resource ids to files under one root folder and reads their bytes. Init fills
 * the index from uires.idx, and both lookups then go through PathOf, which tries the index first
 * and falls back to a path built from type and name. An empty path means that there is no such
 * resource.
 */
#include "uikit/soui/SResProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <pugixml.hpp>

namespace SOUI {

namespace {
// Init and PathOf must build keys the same way, or lookups miss: "PNG" and "Logo" give "png:logo"
// in both.
std::wstring Key(const SStringW& type, const SStringW& name) {
    SStringW k = type + L":" + name;
    return k.MakeLower();
}

bool ReadFile(const SStringW& path, std::string& bytes) {
    QFile f(QString::fromStdWString(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray data = f.readAll();
    bytes.assign(data.constData(), static_cast<size_t>(data.size()));
    return true;
}
}  // namespace

void ParseResId(const SStringW& id, SStringW& type, SStringW& name, const wchar_t* defType) {
    int colon = id.Find(L':');
    // "PNG:logo" gives type "PNG" and name "logo"; a plain "logo" takes defType. Further colons
    // stay in the name.
    if (colon < 0) {
        type = defType;
        name = id;
    } else {
        type = id.Left(colon);
        name = id.Mid(colon + 1);
    }
}

bool SResProviderFiles::Init(const SStringW& root) {
    m_root = root;
    while (!m_root.IsEmpty() && m_root.back() == L'/') m_root.pop_back();
    // Cleared before the folder check, so a failed second Init does not keep entries of the
    // earlier root.
    m_index.clear();
    if (!QFileInfo(QString::fromStdWString(m_root)).isDir()) return false;
    std::string idx;
    // A missing or unreadable index is no failure: resources are still found by the fallback path
    // in PathOf.
    if (!ReadFile(m_root + L"/uires.idx", idx)) return true;
    pugi::xml_document doc;
    if (!doc.load_buffer(idx.data(), idx.size())) return true;
    for (pugi::xml_node typeNode : doc.child("resource").children()) {
        SStringW type = QString::fromUtf8(typeNode.name()).toStdWString();
        for (pugi::xml_node file : typeNode.children("file")) {
            SStringW name = QString::fromUtf8(file.attribute("name").value()).toStdWString();
            SStringW path = QString::fromUtf8(file.attribute("path").value()).toStdWString();
            // If two entries share a key, the later one in the file wins.
            if (!name.IsEmpty() && !path.IsEmpty()) m_index[Key(type, name)] = path;
        }
    }
    return true;
}

SStringW SResProviderFiles::PathOf(const SStringW& type, const SStringW& name) const {
    auto it = m_index.find(Key(type, name));
    if (it != m_index.end()) return m_root + L"/" + it->second;
    SStringW lowerType = type;
    lowerType.MakeLower();
    // A name must not climb out of the root.
    if (name.Find(L"..") >= 0 || name.Find(L'/') >= 0) return SStringW();
    // Only the type is lowered; the name keeps its case, which matters on case-sensitive file
    // systems.
    return m_root + L"/" + lowerType + L"/" + name;
}

bool SResProviderFiles::HasResource(const SStringW& type, const SStringW& name) {
    SStringW path = PathOf(type, name);
    return !path.IsEmpty() && QFileInfo(QString::fromStdWString(path)).isFile();
}

bool SResProviderFiles::GetRawBuffer(const SStringW& type, const SStringW& name, std::string& bytes) {
    SStringW path = PathOf(type, name);
    return !path.IsEmpty() && ReadFile(path, bytes);
}

}  // namespace SOUI
