#include "src/overview/overview_delegate.h"
#include "src/overview/overview_model.h"
#include "src/thumbnails/thumbnail_loader.h"
#include "support/test_support.h"

#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>

namespace tovalin {
namespace {

// A thumbnail whose left half is `left` and right half `right`, 40 x 20.
QImage halves(QColor left, QColor right) {
    QImage image(40, 20, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 20, 20, left);
    p.fillRect(20, 0, 20, 20, right);
    return image;
}

// One cell over a loader whose job answers with `next` for every path.
class OverviewDelegateTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    FakeScheduler scheduler;
    QImage next = halves(Qt::red, Qt::blue);
    ThumbnailLoader loader{ThumbnailCache(tmp.filePath(QStringLiteral("thumbnails"))), scheduler,
                           [this](const QString&, ThumbSize, const std::atomic<bool>*) {
                               return ThumbOutcome{next, std::nullopt, false, false};
                           },
                           1};
    OverviewDelegate delegate{loader};
    QStandardItemModel model{1, 1};
    int turns = 0;

    void SetUp() override {
        model.setData(model.index(0, 0), QStringLiteral("/p/a.jpg"), OverviewModel::PathRole);
        model.setData(model.index(0, 0), false, OverviewModel::VideoRole);
        delegate.setViewTurns([this](const QString&) { return turns; });
    }
    // Asks the loader again (a new size forgets what it kept) and waits for it.
    void load() {
        loader.setSize(loader.size() == ThumbSize::normal ? ThumbSize::large : ThumbSize::normal);
        loader.want({QStringLiteral("/p/a.jpg")});
        ASSERT_TRUE(test::waitUntil([&] { return loader.entry(QStringLiteral("/p/a.jpg")) != nullptr; }));
    }
    // The cell painted at `cell` x `cell` pixels.
    QImage paint(int cell) {
        QImage out(cell, cell, QImage::Format_RGB32);
        out.fill(Qt::black);
        QPainter p(&out);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, cell, cell);
        delegate.paint(&p, option, model.index(0, 0));
        return out;
    }
};

bool near(QRgb px, QColor c) {
    return std::abs(qRed(px) - c.red()) < 40 && std::abs(qGreen(px) - c.green()) < 40 &&
           std::abs(qBlue(px) - c.blue()) < 40;
}

TEST_F(OverviewDelegateTest, ShowsTheThumbnailTheLoaderHoldsNowTurnedAsTheViewerShowsIt) {
    load();
    // Left half red, right half blue; a quarter turn clockwise puts the left
    // half on top.
    QImage shown = paint(100);
    EXPECT_TRUE(near(shown.pixel(30, 50), Qt::red));
    EXPECT_TRUE(near(shown.pixel(70, 50), Qt::blue));
    turns = 1;
    shown = paint(100);
    EXPECT_TRUE(near(shown.pixel(50, 30), Qt::red));
    EXPECT_TRUE(near(shown.pixel(50, 70), Qt::blue));
    turns = 0;
    // The file changed and its thumbnail was made again: same path, same
    // cell, new picture.
    next = halves(Qt::green, Qt::green);
    load();
    shown = paint(100);
    EXPECT_TRUE(near(shown.pixel(30, 50), Qt::green));
    EXPECT_TRUE(near(shown.pixel(70, 50), Qt::green));
    // Another cell size is scaled anew, not stretched from the old one.
    shown = paint(60);
    EXPECT_TRUE(near(shown.pixel(30, 30), Qt::green));
    EXPECT_TRUE(near(shown.pixel(30, 10), Qt::black));  // 2:1 picture, letterboxed
}

TEST_F(OverviewDelegateTest, RepaintingACellDoesNotScaleItsThumbnailAgain) {
    load();
    paint(100);
    paint(100);
    paint(100);
    EXPECT_EQ(delegate.scaledMade(), 1u);
    turns = 1;
    paint(100);
    paint(100);
    EXPECT_EQ(delegate.scaledMade(), 2u);
    paint(60);
    EXPECT_EQ(delegate.scaledMade(), 3u);
    turns = 0;
    paint(100);  // still kept
    EXPECT_EQ(delegate.scaledMade(), 3u);
}

}  // namespace
}  // namespace tovalin
