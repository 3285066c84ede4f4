// The allocator's set-up: after it, a picture-sized block is mapped on its
// own even after a bigger block was freed (glibc would otherwise have raised
// its threshold and served it from an arena, where it stays resident).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/FreedMemory.h"

TEST(FreedMemory, PictureSizedBlocksStayMappedOnTheirOwn) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "glibc's own allocator is not in use";
#else
    platform::SetUpAllocator();
    // Bigger than anything free in the heaps (earlier tests of this process
    // left some), so that the block cannot be served without new memory.
    malloc_trim(0);
    const size_t picture = std::max<size_t>(512 << 10, mallinfo2().fordblks + (256 << 10));
    // volatile: the compiler may not drop an allocation nobody reads.
    void* volatile frame = std::malloc(picture + (8 << 20));
    std::free(frame);
    const size_t mappedBefore = mallinfo2().hblks;
    void* volatile block = std::malloc(picture);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1);
    std::free(block);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore);
#endif
}
