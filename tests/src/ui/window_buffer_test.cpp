#include "src/ui/window_buffer.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tovalin {
namespace {

#if defined(__linux__)

const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

// Which pages of [begin, begin + pages * kPage) are backed by memory.
std::vector<bool> backed(const void* begin, size_t pages) {
    std::vector<unsigned char> in(pages);
    if (mincore(const_cast<void*>(begin), pages * kPage, in.data()) != 0) return {};
    std::vector<bool> out;
    for (const unsigned char c : in) out.push_back(c & 1);
    return out;
}

TEST(WindowBuffer, BacksTheWholePagesOfARangeAndLeavesTheirContent) {
    struct Case {
        const char* what;
        size_t offset;
        size_t bytes;
        bool done;
        std::vector<bool> after;  // pages 0 to 5; page 3 is written before
    };
    const Case cases[] = {
        {"whole pages", 0, 6 * kPage, true, {1, 1, 1, 1, 1, 1}},
        {"ends inside pages", 100, 4 * kPage, true, {0, 1, 1, 1, 0, 0}},
        {"within one page", kPage + 8, kPage - 16, false, {0, 0, 0, 1, 0, 0}},
        {"nothing", 2 * kPage, 0, false, {0, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* mapped = mmap(nullptr, 6 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        auto* base = static_cast<char*>(mapped);
        std::memset(base + 3 * kPage, 0x5a, kPage);
        ASSERT_EQ(backed(base, 6), (std::vector<bool>{0, 0, 0, 1, 0, 0}));

        EXPECT_EQ(backPages(base + c.offset, c.bytes), c.done);
        EXPECT_EQ(backed(base, 6), c.after);
        for (size_t i = 0; i < 6 * kPage; ++i) {
            if (base[i] != (i / kPage == 3 ? 0x5a : 0)) {
                ADD_FAILURE() << "byte " << i << " changed";
                break;
            }
        }
        munmap(mapped, 6 * kPage);
    }
}

// The window's pixels in the buffer it would paint into now: made at its
// size and backed.
void expectBufferReady(QWidget& window) {
    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size());
    QPaintDevice* device = store->paintDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->devType(), int(QInternal::Image));
    const auto* image = static_cast<const QImage*>(device);
    EXPECT_EQ(image->size(), window.size() * window.devicePixelRatio());
    const auto from = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t first = (from + kPage - 1) / kPage * kPage;
    const size_t pages = (from + size_t(image->sizeInBytes())) / kPage - first / kPage;
    const std::vector<bool> in = backed(reinterpret_cast<void*>(first), pages);
    EXPECT_EQ(std::count(in.begin(), in.end(), false), 0) << "of " << pages << " pages";
}

TEST(WindowBuffer, IsMadeAndBackedWhenTheWindowIsShownAndWhenItIsResized) {
    QWidget window;
    keepWindowBufferReady(window);
    window.resize(900, 700);
    // No event is processed between these and the checks: the window has
    // not painted yet.
    window.show();
    expectBufferReady(window);
    window.resize(1200, 800);
    expectBufferReady(window);
}

#endif

}  // namespace
}  // namespace tovalin
