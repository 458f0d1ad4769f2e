#include "src/ui/window_buffer.h"
#include "support/test_support.h"

#include <QBackingStore>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tovalin {
namespace {

using Buffer = std::pair<const void*, std::size_t>;

class Canvas : public QWidget {
public:
    std::function<void()> onPaint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::darkGray);
        if (onPaint) onPaint();
    }
};

// The buffer `window` paints into now.
Buffer currentBuffer(QWidget& window) {
    QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return {};
    const auto* image = static_cast<const QImage*>(device);
    return {image->constBits(), std::size_t(image->sizeInBytes())};
}

// What the helper threads were handed, in order.
struct Handed {
    std::mutex mutex;
    std::vector<Buffer> buffers;
    bool has(const Buffer& b) {
        std::lock_guard lock(mutex);
        return std::find(buffers.begin(), buffers.end(), b) != buffers.end();
    }
};

TEST(WindowBufferTest, EachPaintAfterAShowOrAResizeFindsItsBufferHandedToAHelper) {
    Handed handed;
    Canvas window;
    // Whether each paint's buffer had gone to a helper by then. A helper
    // started before the paint records it within moments; one started after
    // it never can while the paint waits.
    std::vector<bool> paints;
    window.onPaint = [&] {
        const Buffer b = currentBuffer(window);
        const QDeadlineTimer deadline(2000);
        while (!handed.has(b) && !deadline.hasExpired()) QThread::msleep(1);
        paints.push_back(handed.has(b));
    };
    keepWindowBufferReady(window, [&](void* start, std::size_t bytes) {
        std::lock_guard lock(handed.mutex);
        handed.buffers.emplace_back(start, bytes);
        return true;
    });
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(test::waitUntil([&] { return !paints.empty(); }));
    EXPECT_TRUE(paints.front()) << "the first paint after the show";
    EXPECT_EQ(handed.buffers.front().second, std::size_t(900 * 700 * 4 * window.devicePixelRatio() *
                                                         window.devicePixelRatio()))
        << "the whole buffer";

    const std::size_t before = paints.size();
    window.resize(1200, 800);
    ASSERT_TRUE(test::waitUntil([&] { return paints.size() > before; }));
    EXPECT_TRUE(paints[before]) << "the first paint after the resize, into the new buffer";
    EXPECT_EQ(handed.buffers.size(), 2u) << "one helper a buffer";
}

TEST(WindowBufferTest, TheHelperIsWaitedForBeforeItsBufferCanGo) {
    // A slow helper reads its range once more at the end: had the buffer
    // been replaced or freed meanwhile, that read is of memory no longer
    // there, and the test crashes.
    std::atomic<int> finished{0};
    const auto slow = [&](void* start, std::size_t bytes) {
        QThread::msleep(30);
        const auto* p = static_cast<const volatile unsigned char*>(start);
        (void)p[0];
        (void)p[bytes - 1];
        ++finished;
        return true;
    };
    int started = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto window = std::make_unique<Canvas>();
        bool painted = false;
        window->onPaint = [&] { painted = true; };
        keepWindowBufferReady(*window, slow);
        window->resize(1600, 1000);
        window->show();
        ASSERT_TRUE(test::waitUntil([&] { return painted; }));
        ++started;
        if (round % 3 == 0) window->resize(800 + round, 600);
        if (round % 3 == 1) window->hide();
        window.reset();
        EXPECT_EQ(finished.load(), started) << "its helper ended before the window went";
    }
}

}  // namespace
}  // namespace tovalin
