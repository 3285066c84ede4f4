#pragma once
// Picture helpers over Qt's images. Two kinds of picture travel here:
// - a "bitmap" (what the design calls a GDI+ bitmap): a QImage in 32-bit
//   ARGB (straight alpha), owned by the caller through a unique_ptr, null on
//   failure;
// - a "render bitmap" (what the toolkit paints with): a QImage in
//   premultiplied 32-bit ARGB, returned by value, a null image on failure.
// Qt needs no process-wide start-up for any of this (GDI+ needed one).
// Nothing reports errors: failures give null, false or an empty image.
// The functions keep no state: any thread may call them.
#include <QImage>
#include <QRect>
#include <cstddef>
#include <memory>
#include <string>

// The MIME type of a picture path from the text after its last ".": .jpg
// and .jpeg (exactly so) give "image/jpeg", any other extension "image/" +
// the extension as written (".JPG" gives "image/JPG"); false without a ".".
bool GetImageMimeType(const std::wstring& path, std::wstring& mime);
// The image writer for a MIME type exactly as Qt names it; false when none.
bool GetEncoderClsid(const std::wstring& mime, std::string& format);
// Saves with the encoder of the path's MIME type; quality 0..100 (JPEG).
bool SaveImageFile(const QImage* image, const std::wstring& path, int quality);

// Decodes a picture from memory (a copy of the bytes is read).
std::unique_ptr<QImage> GdiplusBitmapFromMemory(const void* bytes, size_t length);
// A bitmap of width x height in format that receives width * height *
// bytes-per-pixel bytes from pixels.
std::unique_ptr<QImage> GdiplusBitmapFromPixels(const void* pixels, int width, int height, QImage::Format format);
// A render bitmap initialised with width x height premultiplied ARGB pixels.
QImage RenderBitmapFromPixels(const void* pixels, int width, int height);
// A render bitmap's pixels as a straight-alpha ARGB bitmap.
std::unique_ptr<QImage> GdiplusBitmapFromRenderBitmap(const QImage* renderBitmap);
// A bitmap as a render bitmap (premultiplied).
QImage RenderBitmapFromGdiplus(const QImage* image);
// Decodes straight into a render bitmap.
QImage RenderBitmapFromMemory(const void* bytes, size_t length);
// A new bitmap of the same size holding the ellipse inscribed in it, drawn
// anti-aliased from the image; outside the ellipse it is transparent.
std::unique_ptr<QImage> EllipseCropImage(const QImage* image);

// Blurs the area of the image (clipped to it) with a Gaussian of the given
// radius in pixels; pixels outside the area are read at its edges (the area
// does not grow), so its borders do not darken.
void BlurImageArea(QImage& image, float radius, const QRect& area);
