/*
 * Exercises the allocator that backs small images with slots cut from larger blocks, where a slot
 * lives as long as the last QImage that shares its pixels. The tests go from the rounding of sizes
 * to the reuse of one slot, then to the release of whole blocks and to several threads at once.
 * The slab's state is shared by the whole process, so slots and blocks left by one test are
 * visible to the next.
 */
#include "src/thumbnails/image_slab.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <atomic>
#include <thread>
#include <vector>

namespace tovalin {
namespace {

TEST(ImageSlabTest, SlotsComeFourToADoublingInWholePages) {
    const struct {
        std::size_t bytes;
        std::size_t slot;
    } cases[] = {
        {ImageSlab::kSmallest - 1, 0},          // too small to be worth a slot
        {16 << 10, 16 << 10},                   // 4 pages
        {128 * 96 * 4, 48 << 10},               // a 4:3 thumbnail of 128 px, 12 pages exactly
        {128 * 85 * 4, 48 << 10},               // 10.6 pages: the step above 8 is 2
        {(64 << 10) + 1, 80 << 10},             // 17 pages: the step above 16 is 4
        {256 * 256 * 4, 256 << 10},             //
        {ImageSlab::kLargest, 1 << 20},         //
        {ImageSlab::kLargest + 1, 0},           // too large: a plain image
    };
    // Sizes are rounded up to whole 4 KiB pages, then to a quarter of the power of two below: 128
    // x 85 x 4 is 43520 bytes, or 11 pages, which becomes 12 pages, 48 KiB.
    for (const auto& c : cases) EXPECT_EQ(ImageSlab::slotBytes(c.bytes), c.slot) << c.bytes;
}

TEST(ImageSlabTest, ImagesAreWritableAndTheirSlotsReusedWhenTheLastCopyGoes) {
    // A class (14 pages) that no thumbnail of the other tests falls in, so
    // that no free slot of theirs comes first.
    QImage a = ImageSlab::image(QSize(130, 100), QImage::Format_RGB32);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.size(), QSize(130, 100));
    EXPECT_EQ(a.bytesPerLine(), 520);
    // The swapped sides give the same 52000 bytes, so both images fall in one class while their
    // row lengths differ.
    QImage b = ImageSlab::image(QSize(100, 130), QImage::Format_RGB32);
    a.fill(Qt::red);
    b.fill(Qt::blue);
    EXPECT_NE(a.constBits(), b.constBits());
    EXPECT_EQ(a.pixel(129, 99), QColor(Qt::red).rgb()) << "its neighbour wrote nothing into it";

    // Kept only to compare addresses; it must not be read once the slot is freed.
    const uchar* slotOfA = a.constBits();
    QImage copy = a;
    a = QImage();
    EXPECT_EQ(copy.pixel(5, 5), QColor(Qt::red).rgb()) << "a copy keeps the slot";
    // With a still alive, this write would have detached the copy into other memory.
    copy.setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(copy.constBits(), slotOfA) << "the only copy writes in place";
    copy = QImage();
    const QImage again = ImageSlab::image(QSize(130, 100), QImage::Format_ARGB32);
    EXPECT_EQ(again.constBits(), slotOfA) << "the freed slot serves the next image of its class";

    // These pixels take 4 MiB, and the largest slot is 1 MiB.
    const QImage big = ImageSlab::image(QSize(1024, 1024), QImage::Format_RGB32);
    EXPECT_EQ(big.size(), QSize(1024, 1024)) << "a plain image above the largest slot";
    EXPECT_TRUE(ImageSlab::image(QSize(0, 10), QImage::Format_RGB32).isNull());
}

TEST(ImageSlabTest, BlocksGoBackWhenEmptyButOneSpare) {
    // A class no other test uses: 200 x 200 x 4 bytes, 40 pages.
    const QSize size(200, 200);
    const std::size_t perBlock = ImageSlab::kBlockBytes / ImageSlab::slotBytes(200 * 200 * 4);
    // Taken first and compared as differences, because the counts include what other tests left
    // behind.
    const ImageSlab::Usage before = ImageSlab::usage();
    std::vector<QImage> held;
    // Two blocks' worth of images and one more force a third block open, hence the 3 below.
    for (std::size_t i = 0; i < 2 * perBlock + 1; ++i) held.push_back(ImageSlab::image(size, QImage::Format_RGB32));
    EXPECT_EQ(ImageSlab::usage().blocks, before.blocks + 3);
    EXPECT_EQ(ImageSlab::usage().slotsInUse, before.slotsInUse + held.size());
    held.clear();
    EXPECT_EQ(ImageSlab::usage().blocks, before.blocks + 1) << "one spare stays";
    EXPECT_EQ(ImageSlab::usage().slotsInUse, before.slotsInUse);
}

TEST(ImageSlabTest, WorkersMakingAndDroppingImagesAtOnceNeverShareASlot) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t, &wrong] {
            QRandomGenerator rng(quint32(t + 1));
            std::vector<std::pair<QImage, QRgb>> held;
            for (int i = 0; i < 400; ++i) {
                const QSize size(64 + int(rng.bounded(200)), 64 + int(rng.bounded(200)));
                // Thread and round are both coded in the colour, so no two images share one:
                // thread 2 in round 300 gets (120, 44, 1). A foreign write therefore shows as a
                // wrong pixel.
                const QRgb colour = qRgb(t * 60, i & 0xff, (i >> 8) & 0xff);
                QImage image = ImageSlab::image(size, QImage::Format_RGB32);
                image.fill(colour);
                held.emplace_back(std::move(image), colour);
                if (held.size() > 20 || rng.bounded(3) == 0) {
                    const std::size_t k = rng.bounded(quint32(held.size()));
                    const auto& [img, c] = held[k];
                    // The first and last pixels are the ones a neighbour overrunning its slot
                    // would hit. The check must come before the erase, which leaves img and c
                    // dangling.
                    if (img.pixel(0, 0) != c || img.pixel(img.width() - 1, img.height() - 1) != c) ++wrong;
                    held.erase(held.begin() + qsizetype(k));
                }
            }
            for (const auto& [img, c] : held)
                if (img.pixel(img.width() / 2, img.height() / 2) != c) ++wrong;
        });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tovalin
