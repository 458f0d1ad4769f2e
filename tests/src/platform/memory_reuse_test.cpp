#include "src/platform/memory_reuse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tovalin {
namespace {

#if defined(__GLIBC__)

// The allocator's own report: one <heap nr="N"> element per pool.
int allocatorPools() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return -1;
    malloc_info(0, out);
    std::fclose(out);
    int pools = 0;
    for (const char* p = text; (p = std::strstr(p, "<heap nr=")) != nullptr; ++p) ++pools;
    std::free(text);
    return pools;
}

// Threads that each hold a block while all of them are alive, so that none
// can take over a pool another thread gave back.
void allocateOnThreadsAtOnce(int threads) {
    std::vector<std::thread> running;
    std::atomic<int> holding{0};
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&] {
            void* block = std::malloc(64 << 10);
            std::memset(block, 1, 64 << 10);
            ++holding;
            while (holding.load() < threads) std::this_thread::yield();
            std::free(block);
        });
    }
    for (std::thread& t : running) t.join();
}

TEST(MemoryReuse, NewThreadsDrawFromThePoolThatIsAlreadyThere) {
    keepFreedMemoryForReuse();
    const int before = allocatorPools();
    ASSERT_GT(before, 0);
    allocateOnThreadsAtOnce(4);
    EXPECT_EQ(allocatorPools(), before);
}

TEST(MemoryReuse, APictureSizedBlockComesFromTheReusableHeap) {
    keepFreedMemoryForReuse();
    const size_t mappedBefore = mallinfo2().hblkhd;
    constexpr size_t picture = 1920 * 1080 * 4;
    void* block = std::malloc(picture);
    ASSERT_NE(block, nullptr);
    const size_t mappedDuring = mallinfo2().hblkhd;
    std::free(block);
    EXPECT_LT(mappedDuring - mappedBefore, picture);
}

#endif

}  // namespace
}  // namespace tovalin
