/*
 * Decodes, converts, saves, crops and blurs pictures with Qt's readers, writers and painter. The
 * render bitmap functions build on the plain ones: encoded bytes are first decoded to straight
 * alpha and then premultiplied, while raw pixels are copied unchanged into the requested format.
 * Saving goes from path to MIME type to Qt format name and gives up at the first step that fails.
 */
#include "uikit/image/ImageHelpers.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

bool GetImageMimeType(const std::wstring& path, std::wstring& mime) {
    // The last dot anywhere in the path counts. A path ending in a dot still returns true with
    // "image/", which the encoder lookup then turns down.
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ext = path.substr(dot + 1);
    mime = (ext == L"jpg" || ext == L"jpeg") ? L"image/jpeg" : L"image/" + ext;
    return true;
}

bool GetEncoderClsid(const std::wstring& mime, std::string& format) {
    QByteArray want = QString::fromStdWString(mime).toUtf8();
    if (!QImageWriter::supportedMimeTypes().contains(want)) return false;
    QList<QByteArray> formats = QImageWriter::imageFormatsForMimeType(want);
    // The list must not be empty when first() is called.
    if (formats.isEmpty()) return false;
    format = formats.first().toStdString();
    return true;
}

bool SaveImageFile(const QImage* image, const std::wstring& path, int quality) {
    if (!image || image->isNull()) return false;
    std::wstring mime;
    std::string format;
    if (!GetImageMimeType(path, mime) || !GetEncoderClsid(mime, format)) return false;
    // Passing the format explicitly makes the writer use the encoder found above instead of
    // deriving one from the file suffix.
    QImageWriter writer(QString::fromStdWString(path), QByteArray::fromStdString(format));
    writer.setQuality(quality);
    return writer.write(*image);
}

std::unique_ptr<QImage> GdiplusBitmapFromMemory(const void* bytes, size_t length) {
    if (!bytes || length == 0) return nullptr;
    QByteArray copy(static_cast<const char*>(bytes), static_cast<qsizetype>(length));
    // The buffer reads from the byte array without owning it, so the array is declared first and
    // outlives both buffer and reader.
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // No format is named, so Qt detects it from the content.
    QImage img = reader.read();
    if (img.isNull()) return nullptr;
    return std::make_unique<QImage>(img.convertToFormat(QImage::Format_ARGB32));
}

std::unique_ptr<QImage> GdiplusBitmapFromPixels(const void* pixels, int width, int height, QImage::Format format) {
    if (!pixels || width <= 0 || height <= 0) return nullptr;
    auto img = std::make_unique<QImage>(width, height, format);
    if (img->isNull()) return nullptr;
    // The source rows are packed without padding, but QImage aligns each row to 4 bytes, hence the
    // copy row by row. Three 24-bit pixels take 9 bytes in the source and 12 in the image.
    const int rowBytes = width * img->depth() / 8;
    const auto* src = static_cast<const uchar*>(pixels);
    for (int y = 0; y < height; ++y) std::memcpy(img->scanLine(y), src + static_cast<size_t>(y) * rowBytes, rowBytes);
    return img;
}

QImage RenderBitmapFromPixels(const void* pixels, int width, int height) {
    // The format only labels the bytes; no multiplication happens here, so the caller's pixels
    // must already be premultiplied.
    auto img = GdiplusBitmapFromPixels(pixels, width, height, QImage::Format_ARGB32_Premultiplied);
    return img ? *img : QImage();
}

std::unique_ptr<QImage> GdiplusBitmapFromRenderBitmap(const QImage* renderBitmap) {
    if (!renderBitmap || renderBitmap->isNull()) return nullptr;
    return std::make_unique<QImage>(renderBitmap->convertToFormat(QImage::Format_ARGB32));
}

QImage RenderBitmapFromGdiplus(const QImage* image) {
    if (!image || image->isNull()) return QImage();
    return image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage RenderBitmapFromMemory(const void* bytes, size_t length) {
    auto img = GdiplusBitmapFromMemory(bytes, length);
    return img ? RenderBitmapFromGdiplus(img.get()) : QImage();
}

std::unique_ptr<QImage> EllipseCropImage(const QImage* image) {
    if (!image || image->isNull()) return nullptr;
    auto out = std::make_unique<QImage>(image->size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and the clipped drawing below does not touch the corners,
    // so they must be cleared first.
    out->fill(Qt::transparent);
    QPainter p(out.get());
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(0, 0, image->width(), image->height()));
    p.setClipPath(ellipse);
    p.drawImage(QPoint(0, 0), *image);
    return out;
}

namespace {
// One pass of a normalised Gaussian along rows (horizontal) or columns over
// premultiplied pixels; samples beyond the area repeat its edge pixels.
void BlurPass(QImage& img, const QRect& area, const std::vector<float>& kernel, bool horizontal) {
    // The kernel has an odd length, 2 * half + 1, with its centre weight at index half.
    const int half = static_cast<int>(kernel.size() / 2);
    const int lines = horizontal ? area.height() : area.width();
    const int len = horizontal ? area.width() : area.height();
    std::vector<QRgb> src(static_cast<size_t>(len));
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> QRgb* {
            int x = horizontal ? area.left() + i : area.left() + line;
            int y = horizontal ? area.top() + line : area.top() + i;
            return reinterpret_cast<QRgb*>(img.scanLine(y)) + x;
        };
        // The line is copied before it is overwritten; otherwise later pixels would average
        // neighbours that are already blurred.
        for (int i = 0; i < len; ++i) src[static_cast<size_t>(i)] = *at(i);
        for (int i = 0; i < len; ++i) {
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = -half; k <= half; ++k) {
                QRgb p = src[static_cast<size_t>(std::clamp(i + k, 0, len - 1))];
                float w = kernel[static_cast<size_t>(k + half)];
                a += w * qAlpha(p);
                r += w * qRed(p);
                g += w * qGreen(p);
                b += w * qBlue(p);
            }
            auto c = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
            // Each channel is rounded separately, so a colour could exceed alpha; the result is
            // capped because premultiplied pixels need colour no greater than alpha.
            int alpha = c(a);
            *at(i) = qRgba(std::min(c(r), alpha), std::min(c(g), alpha), std::min(c(b), alpha), alpha);
        }
    }
}
}  // namespace

void BlurImageArea(QImage& image, float radius, const QRect& area) {
    if (image.isNull() || radius <= 0.f) return;
    // Clipping to the image keeps the scan line access in BlurPass within bounds.
    QRect r = area.intersected(image.rect());
    if (r.isEmpty()) return;
    // Averaging premultiplied values keeps the hidden colour of transparent pixels from bleeding
    // into visible ones. BlurPass also relies on 32-bit pixels. The caller's image stays in this
    // format afterwards.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Radius 3 gives half 3, sigma 1.5 and 7 weights. The minimums keep a tiny radius workable:
    // 0.4 gives half 1 and sigma 0.5.
    const int half = std::max(1, static_cast<int>(std::ceil(radius)));
    const float sigma = std::max(0.5f, radius / 2.f);
    std::vector<float> kernel(static_cast<size_t>(2 * half + 1));
    float sum = 0;
    for (int k = -half; k <= half; ++k) {
        float w = std::exp(-(k * k) / (2 * sigma * sigma));
        kernel[static_cast<size_t>(k + half)] = w;
        sum += w;
    }
    // Weights that add up to 1 leave an evenly coloured area unchanged.
    for (float& w : kernel) w /= sum;
    // A Gaussian separates into a row pass and a column pass with the same result apart from
    // rounding. For 7 weights that is 14 samples per pixel instead of 49.
    BlurPass(image, r, kernel, true);
    BlurPass(image, r, kernel, false);
}
