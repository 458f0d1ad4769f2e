/*
 * Compares which pages of a fresh mapping are present before and after makePagesPresent, and
 * checks that their bytes stay as they were. A second test runs the call while another thread
 * fills the same memory. All of it is built on Linux only.
 */
#include "src/platform/present_pages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__linux__)
#include "support/pages.h"

#include <sys/mman.h>
#endif

namespace tovalin {
namespace {

#if defined(__linux__)

TEST(PresentPagesTest, MakesTheWholePagesOfARangePresentAndLeavesTheirContent) {
    const std::size_t kPage = test::pageSize();
    struct Case {
        const char* what;
        std::size_t offset;
        std::size_t bytes;
        bool done;
        std::vector<bool> after;  // pages 0 to 5; page 3 is written before
    };
    // Partly covered pages are left out: offset 100 with 4 pages of bytes ends 100 bytes into page
    // 4, so pages 1 to 3 count. From kPage + 8, kPage - 16 bytes end at 2 * kPage - 8, still
    // inside page 1, so there is no whole page and the result is false.
    const Case cases[] = {
        {"whole pages", 0, 6 * kPage, true, {1, 1, 1, 1, 1, 1}},
        {"ends inside pages", 100, 4 * kPage, true, {0, 1, 1, 1, 0, 0}},
        {"within one page", kPage + 8, kPage - 16, false, {0, 0, 0, 1, 0, 0}},
        {"nothing", 2 * kPage, 0, false, {0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Anonymous pages get memory when first touched, which gives a known starting state.
        void* mapped = mmap(nullptr, 6 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* base = static_cast<char*>(mapped);
        std::memset(base + 3 * kPage, 0x5a, kPage);
        ASSERT_EQ(test::pagesPresent(base, 6 * kPage), (std::vector<bool>{0, 0, 0, 1, 0, 0}));

        EXPECT_EQ(makePagesPresent(base + c.offset, c.bytes), c.done);
        EXPECT_EQ(test::pagesPresent(base, 6 * kPage), c.after);
        // Must follow the check of present pages, because reading a byte can itself bring its page
        // in.
        for (std::size_t i = 0; i < 6 * kPage; ++i) {
            if (base[i] != (i / kPage == 3 ? 0x5a : 0)) {
                ADD_FAILURE() << "byte " << i << " changed";
                break;
            }
        }
        munmap(mapped, 6 * kPage);
    }
}

TEST(PresentPagesTest, AnotherThreadWritingMeanwhileLosesNothing) {
    const std::size_t bytes = 256 * test::pageSize();
    std::vector<unsigned char> memory(bytes);
    std::atomic<bool> go{false};
    // Waits for the flag so that thread start-up does not use up the time in which both sides
    // should overlap.
    std::thread writer([&] {
        while (!go) std::this_thread::yield();
        for (std::size_t i = 0; i < bytes; ++i) memory[i] = static_cast<unsigned char>(i * 7);
    });
    go = true;
    makePagesPresent(memory.data(), bytes);
    writer.join();
    for (std::size_t i = 0; i < bytes; ++i)
        if (memory[i] != static_cast<unsigned char>(i * 7)) {
            ADD_FAILURE() << "byte " << i;
            break;
        }
}

#endif

}  // namespace
}  // namespace tovalin
