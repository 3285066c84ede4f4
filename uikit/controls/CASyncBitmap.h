#pragma once
// The picture holder an asynchronous image control shares with its download
// tasks: the task decodes a picture (cropped to a circle when asked) and
// stores it; the control's paint takes a reference under the same lock.
//
// Threads: the UI thread (SetEnabled, SetShape, GetBitmap) and the control's
// one pool worker (LoadFromFile, LoadFromMemory); the lock guards the picture
// and the shape, decoding runs outside it.
#include <QImage>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "foundation/base/CStateUtil.h"

namespace SOUI {

class CASyncBitmap : public CStateUtil {
public:
    enum { kStateLoaded = 1 };
    enum { kShapeCircle = 0, kShapeNone = 1 };
    // Pictures larger than this are refused by the decoder (bytes of the
    // decoded picture), so a hostile image cannot exhaust memory.
    static constexpr int kDecodeLimitMb = 64;

    CASyncBitmap() = default;

    // Any thread. false also drops the picture.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled.load(); }
    void SetShape(int shape);
    int GetShape();
    // A copy (shared data) of the picture; null while disabled or empty.
    QImage GetBitmap();
    // Decodes the bytes (see the .cpp for the rules); worker thread.
    bool LoadFromMemory(const void* bytes, size_t size);
    bool LoadFromFile(const std::wstring& path);

    // The state word is touched by the worker and read by the UI thread.
    void AddState(int bits) override;
    bool HasState(int bits) override;

    // The picture cropped to the anti-aliased ellipse inscribed in its
    // rectangle, transparent outside (straight alpha).
    static QImage CropToCircle(const QImage& source);

private:
    bool Store(QImage picture);
    void Drop();

    std::mutex m_lock;
    std::atomic<bool> m_enabled{true};
    int m_shape = kShapeNone;
    QImage m_picture;
};

}  // namespace SOUI
