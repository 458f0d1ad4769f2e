#include "src/ui/window_buffer.h"
#include "support/test_support.h"

#include <QBackingStore>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#if defined(__linux__)
#include "support/pages.h"
#endif

namespace tovalin {
namespace {

#if defined(__linux__)

// The buffer the window would paint into now: made at its size, and (once
// the helper is done) with every page present.
void expectBufferReady(QWidget& window) {
    QBackingStore* store = window.backingStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->size(), window.size()) << "made before the paint, at the size the paint keeps";
    QPaintDevice* device = store->paintDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->devType(), int(QInternal::Image));
    const auto* image = static_cast<const QImage*>(device);
    EXPECT_EQ(image->size(), window.size() * window.devicePixelRatio());
    // The first and last pages may be shared with other memory; the rest
    // are the buffer's own.
    const auto inner = [&] {
        std::vector<bool> in = test::pagesPresent(image->constBits(), std::size_t(image->sizeInBytes()));
        return in.size() > 2 ? std::vector<bool>(in.begin() + 1, in.end() - 1) : in;
    };
    EXPECT_TRUE(test::waitUntil([&] {
        const std::vector<bool> in = inner();
        return !in.empty() && std::count(in.begin(), in.end(), false) == 0;
    }, 5000)) << std::count(inner().begin(), inner().end(), false) << " pages not present";
}

TEST(WindowBufferTest, IsMadeAtShowAndAtEachResizeAndItsPagesMadePresentAside) {
    QWidget window;
    keepWindowBufferReady(window);
    window.resize(900, 700);
    window.show();
    expectBufferReady(window);
    window.resize(1200, 800);
    expectBufferReady(window);
}

TEST(WindowBufferTest, AWindowResizedHiddenOrGoneAtOnceAfterItsShowIsSafe) {
    // Each replaces or frees the buffer while the helper may still be at it:
    // a helper not waited for reads memory no longer mapped, and crashes.
    for (int round = 0; round < 20; ++round) {
        auto window = std::make_unique<QWidget>();
        keepWindowBufferReady(*window);
        window->resize(1600, 1000);
        window->show();
        if (round % 3 == 0) {
            window->resize(800 + round, 600);
            expectBufferReady(*window);
        }
        if (round % 3 == 1) window->hide();
        window.reset();
    }
}

#endif

}  // namespace
}  // namespace tovalin
