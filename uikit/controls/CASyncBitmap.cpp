/*
 * Decodes a picture from memory or a file, crops it if the shape asks for it, and publishes it
 * under a lock for painting. Both loaders first drop the old picture and then go through Decode
 * and Store, so GetBitmap gives a null image in between. The enabled flag is atomic and is read
 * again when the result is stored.
 */
#include "uikit/controls/CASyncBitmap.h"

#include <memory>

#include "uikit/image/ImageHelpers.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QString>

namespace SOUI {

namespace {

QImage Decode(QImageReader& reader) {
    // The limit is in megabytes, and Qt keeps it for the whole process rather than for this
    // reader.
    reader.setAllocationLimit(CASyncBitmap::kDecodeLimitMb);
    reader.setAutoTransform(true);
    QImage img;
    if (!reader.read(&img)) return QImage();
    return img;
}

}  // namespace

void CASyncBitmap::SetEnabled(bool enabled) {
    // The flag changes before the picture is dropped: a Store running at the same time either sees
    // it and keeps nothing, or has stored already and is emptied by Drop.
    m_enabled.store(enabled);
    if (!enabled) Drop();
}

void CASyncBitmap::SetShape(int shape) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_shape = shape;
}

int CASyncBitmap::GetShape() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_shape;
}

QImage CASyncBitmap::GetBitmap() {
    if (!m_enabled.load()) return QImage();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_picture;
}

void CASyncBitmap::AddState(int bits) {
    std::lock_guard<std::mutex> lock(m_lock);
    CStateUtil::AddState(bits);
}

bool CASyncBitmap::HasState(int bits) {
    std::lock_guard<std::mutex> lock(m_lock);
    return CStateUtil::HasState(bits);
}

void CASyncBitmap::Drop() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_picture = QImage();
}

bool CASyncBitmap::Store(QImage picture) {
    // Done before the lock is taken, because GetShape locks the same non-recursive mutex. A later
    // SetShape does not crop a stored picture again.
    if (!picture.isNull() && GetShape() == kShapeCircle) picture = CropToCircle(picture);
    std::lock_guard<std::mutex> lock(m_lock);
    // A control that lost its URL meanwhile keeps nothing.
    m_picture = m_enabled.load() ? picture : QImage();
    return true;
}

bool CASyncBitmap::LoadFromMemory(const void* bytes, size_t size) {
    if (!m_enabled.load()) return !GetBitmap().isNull();
    Drop();
    if (!bytes || size == 0) return false;
    // fromRawData does not copy, so the caller's bytes must stay valid until this call returns.
    QByteArray data = QByteArray::fromRawData(static_cast<const char*>(bytes), static_cast<qsizetype>(size));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Not an image (or too large): the load still counts as done, with no picture.
    return Store(Decode(reader));
}

bool CASyncBitmap::LoadFromFile(const std::wstring& path) {
    if (!m_enabled.load()) return !GetBitmap().isNull();
    Drop();
    QImageReader reader(QString::fromStdWString(path));
    QImage img = Decode(reader);
    // Unlike LoadFromMemory, a file that cannot be decoded counts as a failed load.
    if (img.isNull()) return false;
    return Store(img);
}

QImage CASyncBitmap::CropToCircle(const QImage& source) {
    std::unique_ptr<QImage> cropped = EllipseCropImage(&source);
    return cropped ? cropped->convertToFormat(QImage::Format_ARGB32) : QImage();
}

}  // namespace SOUI
