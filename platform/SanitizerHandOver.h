#pragma once
// Data handed from one thread to another through code that ThreadSanitizer
// does not see into: Qt's event queue and its blocking queued calls wake the
// receiving thread with Qt's own futex-based locks, built without the
// sanitizer, so it cannot tell that what the sender wrote before posting is
// read after the receiver took the event. Outside a ThreadSanitizer build
// these helpers compile to nothing; in one, they tell it of that hand-over.
//
// Use: the sender calls HandOverRelease(key) once what it hands over is
// written and before the hand-over (the post); the receiver calls
// HandOverAcquire(key) with the same key before it reads. The key is any
// address both sides know (the event, the result variable).

#if defined(__SANITIZE_THREAD__)
#define TOVANEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOVANEL_THREAD_SANITIZER 1
#endif
#endif

#ifdef TOVANEL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

inline void HandOverRelease([[maybe_unused]] const void* key) {
#ifdef TOVANEL_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(key));
#endif
}

inline void HandOverAcquire([[maybe_unused]] const void* key) {
#ifdef TOVANEL_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(key));
#endif
}

}  // namespace platform
