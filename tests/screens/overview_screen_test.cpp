/*
 * Drives the overview grid inside the viewer with keys, clicks, touches and wheel events, then
 * checks where the grid and the pager end up. The tests open the grid over the pager and read its
 * rows, whose order is that of the library's ids. Thumbnail requests and scans finish later, so
 * those tests wait for a state before they check it. Others count index reads and painted areas,
 * or build further grids on one settings store to see which cell size is restored.
 */
#include "screens/overview_screen.h"
#include "src/overview/overview_model.h"
#include "src/platform/key_value_store.h"
#include "src/thumbnails/thumbnail_loader.h"
#include "support/test_support.h"
#include "viewer_screen_fixture.h"

#include <QListView>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace tovalin::test {
namespace {

class OverviewScreenTest : public ViewerFixture {
protected:
    // Opens the grid as a user does, by pressing G in the pager. Tests keep using the returned
    // reference after closing and reopening, so the viewer has to keep the same grid object.
    OverviewScreen& openGrid() {
        key(Qt::Key_G);
        OverviewScreen* grid = viewer->overview();
        EXPECT_TRUE(grid && grid->isVisible());
        return *grid;
    }
    // Keys go to the grid's list view and not to the pager, so the grid must have been opened
    // before.
    void gridKey(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(viewer->overview()->view(), Qt::Key(k), modifiers);
    }
    // The point is in viewport coordinates, as the mouse and touch calls need, and is useful only
    // for a cell that is scrolled into view.
    QPoint cellCentre(int row) const {
        QListView* v = viewer->overview()->view();
        return v->visualRect(v->model()->index(row, 0)).center();
    }
    qint64 idAt(int row) const { return lib->ids().at(row); }
    // Whole cells that fit side by side: a viewport 1270 wide with cells of 134 gives 9. Tests
    // work out expected rows from this, so they do not depend on the window's width.
    int columns() const {
        OverviewScreen* grid = viewer->overview();
        return grid->view()->viewport()->width() / grid->cellSize();
    }
    // A cell cut by an edge counts as in view, since touching the viewport is enough.
    bool inView(int row) const {
        QListView* v = viewer->overview()->view();
        return v->viewport()->rect().intersects(v->visualRect(v->model()->index(row, 0)));
    }
};

TEST_F(OverviewScreenTest, KeysMoveTheSelectionOpenTheItemAndGoBack) {
    photos(40);
    open();
    viewer->jumpTo(12);
    ASSERT_EQ(viewer->currentIndex(), 12);

    OverviewScreen& grid = openGrid();
    EXPECT_EQ(grid.currentIndex(), 12) << "opens at the item the pager shows";
    EXPECT_TRUE(inView(12));
    const int cols = columns();
    ASSERT_GT(cols, 1);

    struct Step {
        int key;
        int expected;
    };
    // Each step starts where the last one ended. With 9 columns the selection goes from 12 to 13,
    // 22, 21 and back to 12, then to 39, the last of 40 photos, and to 0.
    const Step steps[] = {{Qt::Key_Right, 13}, {Qt::Key_Down, 13 + cols}, {Qt::Key_Left, 12 + cols},
                          {Qt::Key_Up, 12},    {Qt::Key_End, 39},         {Qt::Key_Home, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        gridKey(s.key);
        EXPECT_EQ(grid.currentIndex(), s.expected);
    }
    // Home has left the selection at 0, so any row beyond the column count means a move of more
    // than one line.
    gridKey(Qt::Key_PageDown);
    EXPECT_GT(grid.currentIndex(), cols) << "a page moves more than a row";

    // Escape leaves the pager where it was, whatever was selected.
    gridKey(Qt::Key_Escape);
    EXPECT_FALSE(grid.isVisible());
    EXPECT_EQ(viewer->currentIndex(), 12);

    openGrid();
    // The grid opens at the pager's item 12 again and not at the row selected before Escape, so
    // two steps to the right give 14.
    gridKey(Qt::Key_Right);
    gridKey(Qt::Key_Right);
    gridKey(Qt::Key_Return);
    EXPECT_FALSE(grid.isVisible());
    EXPECT_EQ(viewer->currentIndex(), 14) << "Enter opens the pager at the selected item";
    EXPECT_EQ(viewer->currentId(), idAt(14));

    openGrid();
    EXPECT_EQ(grid.currentIndex(), 14);
    // The key that opens the grid from the pager also closes it from within.
    gridKey(Qt::Key_G);
    EXPECT_FALSE(grid.isVisible());
    EXPECT_TRUE(viewer->hasFocus()) << "the pager takes the keys again";
}

TEST_F(OverviewScreenTest, DoubleClickOrTapOpensThePagerAtTheCell) {
    photos(20);
    open();
    OverviewScreen& grid = openGrid();
    QWidget* viewport = grid.view()->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, cellCentre(3));
    EXPECT_TRUE(grid.isVisible()) << "a click only selects";
    EXPECT_EQ(grid.currentIndex(), 3);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cellCentre(3));
    EXPECT_FALSE(grid.isVisible());
    EXPECT_EQ(viewer->currentIndex(), 3);

    openGrid();
    QPointingDevice* touch = QTest::createTouchDevice();
    // Each touch sequence is sent when its temporary object dies at the end of the statement, so
    // press and release arrive as two events.
    QTest::touchEvent(viewport, touch).press(0, cellCentre(6));
    QTest::touchEvent(viewport, touch).release(0, cellCentre(6));
    // The tap may be acted on after the release has returned, so the test waits for the grid to
    // close.
    EXPECT_TRUE(waitUntil([&] { return !grid.isVisible(); }));
    EXPECT_EQ(viewer->currentIndex(), 6);
}

TEST_F(OverviewScreenTest, VisibleCellsAreAskedFirstThenAScreenAheadInTheScrollDirection) {
    photos(90);
    // The name sorts behind the 90 photos, which puts the unreadable file in row 90, the last one.
    file(QStringLiteral("p99-broken.jpg"), QByteArray("not a photo"));
    open();
    OverviewScreen& grid = openGrid();
    gridKey(Qt::Key_Home);
    const int cols = columns();
    // Requests are worked out some time after the move, so the list is read only once it starts at
    // the top row.
    ASSERT_TRUE(waitUntil([&] { return !grid.requestedRows().isEmpty() && grid.requestedRows().first() == 0; }));
    const QList<int> atTop = grid.requestedRows();
    for (int i = 0; i + 1 < atTop.size(); ++i) ASSERT_EQ(atTop[i + 1], atTop[i] + 1) << "downwards, in order";

    // What goes to the lane on screen is what shows: at the top, with a row
    // cut by the bottom edge, and scrolled part of a row (cut at both edges).
    QScrollBar* bar = grid.view()->verticalScrollBar();
    // With cells of 134 the offsets are 0, 44 and 134. At 44 the top line is still partly visible,
    // so the first request stays at row 0, and at 134 it is the first row of the second line.
    for (const int scroll : {0, grid.cellSize() / 3, grid.cellSize()}) {
        SCOPED_TRACE(scroll);
        ASSERT_GE(bar->maximum(), scroll);
        bar->setValue(scroll);
        ASSERT_TRUE(waitUntil([&] { return grid.requestedRows().value(0) == (scroll / grid.cellSize()) * cols; }));
        QList<int> shown;
        for (int r = 0; r < grid.view()->model()->rowCount(); ++r)
            if (inView(r)) shown.append(r);
        // The first part of the requests, as long as requestedOnScreen says, must equal the
        // visible rows in order. What follows it is the part ahead.
        EXPECT_EQ(grid.requestedRows().mid(0, grid.requestedOnScreen()), shown);
    }
    bar->setValue(0);

    // The first cell's thumbnail arrives and the cell is painted from it.
    const QString first = grid.view()->model()->index(0, 0).data(OverviewModel::PathRole).toString();
    // An entry appears for a finished thumbnail whether it worked or not, so failure is checked
    // separately.
    ASSERT_TRUE(waitUntil([&] { return grid.loader().entry(first) != nullptr; }, 10000));
    EXPECT_FALSE(grid.loader().entry(first)->failed);

    // Scrolled to the bottom and then up a little: what is ahead is above.
    gridKey(Qt::Key_End);
    ASSERT_TRUE(waitUntil([&] { return grid.requestedRows().contains(90); }));
    const QString broken = grid.view()->model()->index(90, 0).data(OverviewModel::PathRole).toString();
    ASSERT_TRUE(waitUntil([&] { return grid.loader().entry(broken) != nullptr; }, 10000));
    EXPECT_TRUE(grid.loader().entry(broken)->failed) << "shows the card";

    bar->setValue(bar->value() - grid.cellSize() * 2);
    // Visible rows are listed downwards and rows ahead upwards, so a last request smaller than the
    // first shows that the direction has turned.
    ASSERT_TRUE(waitUntil([&] {
        const QList<int>& rows = grid.requestedRows();
        return !rows.isEmpty() && rows.last() < rows.first();
    }));
    const QList<int> up = grid.requestedRows();
    const int visibleFirst = up.first();
    // Finds where the part ahead begins. If the screen starts at row 54, the list runs 54, 55 and
    // so on, then 53, 52 and upwards, and the search is for 53. A missing row gives -1, which the
    // next check catches.
    const int afterVisible = int(up.indexOf(visibleFirst - 1));
    ASSERT_GT(afterVisible, 0);
    for (int i = afterVisible; i + 1 < up.size(); ++i) EXPECT_EQ(up[i + 1], up[i] - 1) << "nearest above first";
    EXPECT_GE(up.size() - afterVisible, cols) << "at least a row ahead";
    EXPECT_FALSE(up.contains(0)) << "the top screen is no longer asked for";
}

TEST_F(OverviewScreenTest, ScrollingBackAndForthReadsEachRowFromTheIndexOnce) {
    // More rows than the library's own item cache holds: a grid of small
    // cells with a screen ahead asks for about as many.
    constexpr int kCount = 420;
    photos(kCount);
    open();
    OverviewScreen& grid = openGrid();
    // The cast gives null for a model of another type, and the reader can be set only on this one.
    auto* model = qobject_cast<OverviewModel*>(grid.view()->model());
    ASSERT_NE(model, nullptr);
    QHash<qint64, int> reads;
    int queries = 0;
    // Counts what the model asks for and then passes the request on to the library, so the model
    // still gets real items.
    model->setItemReader([&](const QList<qint64>& ids) {
        for (const qint64 id : ids) ++reads[id];
        ++queries;
        return lib->items(ids);
    });
    // The second pass asks for the same rows again and must be answered from what the model has
    // kept.
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < kCount; ++r) {
            // The expected values come straight from the library and bypass the counting reader,
            // so they do not add to the counts.
            const std::optional<MediaItem> item = lib->item(idAt(r));
            ASSERT_TRUE(item);
            const QModelIndex at = model->index(r, 0);
            ASSERT_EQ(at.data(OverviewModel::PathRole).toString(), item->path) << "row " << r;
            ASSERT_EQ(at.data(Qt::DisplayRole).toString(), item->name);
            ASSERT_FALSE(at.data(OverviewModel::VideoRole).toBool());
        }
    }
    EXPECT_EQ(reads.size(), kCount);
    EXPECT_EQ(std::count_if(reads.cbegin(), reads.cend(), [](int n) { return n > 1; }), 0)
        << "rows read from the index again";
    // The division rounds up, for a last block that is not full: with blocks of 100, 420 rows
    // would take 5 reads.
    EXPECT_EQ(queries, (kCount + OverviewModel::kReadBlock - 1) / OverviewModel::kReadBlock) << "a read per block";
}

// Notes the region of each paint of a widget.
class PaintRegions : public QObject {
public:
    QList<QRegion> regions;
    // Returning false lets the event go on to the widget, which still paints as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(OverviewScreenTest, AScrollRepaintsTheCellsRatherThanMovingTheWindowsPixels) {
    photos(90);
    open();
    OverviewScreen& grid = openGrid();
    gridKey(Qt::Key_Home);
    QWidget* viewport = grid.view()->viewport();
    ASSERT_TRUE(waitUntil([&] { return viewport->isVisible() && grid.view()->verticalScrollBar()->maximum() > 0; }));
    // Lets paints that are already due happen before the filter is installed, so only those after
    // the scroll are noted.
    QCoreApplication::processEvents();
    PaintRegions paints;
    viewport->installEventFilter(&paints);
    grid.view()->verticalScrollBar()->setValue(grid.cellSize() / 3);
    ASSERT_TRUE(waitUntil([&] { return !paints.regions.isEmpty(); }));
    viewport->removeEventFilter(&paints);
    // The scroll may be painted in several pieces, so their regions are joined before comparing.
    QRegion painted;
    for (const QRegion& r : paints.regions) painted += r;
    // Nothing of the viewport may be left over. Had the old pixels been moved, only a strip a
    // third of a cell high would have been painted.
    EXPECT_TRUE((QRegion(viewport->rect()) - painted).isEmpty()) << "only the strip scrolled in was painted";
}

TEST_F(OverviewScreenTest, FollowsTheScanInPlaceAndKeepsTheSelectionInViewAfterAResort) {
    photos(80);
    open();
    viewer->jumpTo(50);
    OverviewScreen& grid = openGrid();
    QListView* v = grid.view();
    // Half a cell in from the corner lies within the first cell on screen and not on its edge.
    const QModelIndex top = v->indexAt(QPoint(grid.cellSize() / 2, grid.cellSize() / 2));
    ASSERT_TRUE(top.isValid());
    // Rows shift when items arrive, so the cell and the selection are remembered by id.
    const qint64 topId = idAt(top.row());
    const int topY = v->visualRect(top).top();
    const qint64 selectedId = idAt(grid.currentIndex());

    // Items that sort before everything on screen arrive with a new scan.
    for (int i = 0; i < 12; ++i) file(QStringLiteral("a%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QByteArray("x"));
    lib->retry();
    // The 80 photos and 12 new files make 92. Waiting for the dates too keeps a late reordering
    // out of the checks below.
    ASSERT_TRUE(settle([&] { return lib->ids().size() == 92 && !lib->scanning() && !lib->readingDates(); }));
    EXPECT_EQ(v->model()->rowCount(), 92);
    const int topRow = int(lib->ids().indexOf(topId));
    EXPECT_EQ(topRow, top.row() + 12);
    EXPECT_EQ(v->visualRect(v->model()->index(topRow, 0)).top(), topY) << "the cells on screen stay put";
    EXPECT_EQ(idAt(grid.currentIndex()), selectedId);

    lib->setSort(SortSpec{SortField::name, true, 1});
    // With p80.jpg in front the names run backwards, so the selected item has moved to another
    // row.
    ASSERT_TRUE(settle([&] { return lib->item(lib->ids().first())->name == QStringLiteral("p80.jpg"); }));
    EXPECT_EQ(idAt(grid.currentIndex()), selectedId) << "the selection follows its item";
    EXPECT_TRUE(inView(grid.currentIndex()));
}

TEST_F(OverviewScreenTest, CellSizeStepsWithCtrlAndIsRemembered) {
    photos(10);
    open();
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    // The store is set before the grid is first opened, so that the grid starts with it and saves
    // its sizes there.
    viewer->setSettingsStore(store.get());
    OverviewScreen& grid = openGrid();
    const int start = grid.cellSize();

    // The sizes run 96, 134, 198 and 262 and the default is 134, so there is room for a step up.
    gridKey(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_GT(grid.cellSize(), start);
    EXPECT_EQ(grid.view()->gridSize(), QSize(grid.cellSize(), grid.cellSize()));
    gridKey(Qt::Key_Plus);
    EXPECT_GT(grid.cellSize(), start) << "plus alone is no zoom";
    const int bigger = grid.cellSize();

    QWidget* viewport = grid.view()->viewport();
    const QPointF at(10, 10);
    // An angle of -120 is one notch of a common wheel, turned towards the user. With Ctrl held it
    // has to shrink the cells and not scroll.
    QWheelEvent down(at, viewport->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &down);
    QApplication::sendEvent(viewport, &down);
    EXPECT_LT(grid.cellSize(), bigger);
    const int chosen = grid.cellSize();
    // Six presses are more than the way down to the smallest size, so the last ones must have no
    // effect.
    for (int i = 0; i < 6; ++i) gridKey(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(grid.cellSize(), OverviewScreen::kCellSizes[0]) << "kept within the sizes";
    gridKey(Qt::Key_Plus, Qt::ControlModifier);
    // One step up again makes the size to be remembered differ from the one noted before.
    EXPECT_NE(grid.cellSize(), chosen);

    OverviewScreen again(*lib, {}, store.get());
    EXPECT_EQ(again.cellSize(), grid.cellSize()) << "a new grid starts at the last size";

    // A size remembered from another set of sizes opens at the nearest one.
    const struct {
        const char* remembered;
        int expected;
    } kept[] = {{"150", 134}, {"300", 262}, {"90", 96}, {"200", 198}, {"junk", 134}, {"-40", 134}};
    // 150 is 16 away from 134 and 48 from 198, so it opens at 134. Text that is no number and a
    // negative number both fall back to the default, even though 96 would be nearest to -40.
    for (const auto& k : kept) {
        store->setString(OverviewScreen::kCellSizeKey, QString::fromLatin1(k.remembered));
        EXPECT_EQ(OverviewScreen(*lib, {}, store.get()).cellSize(), k.expected) << k.remembered;
    }
}

TEST_F(OverviewScreenTest, ThumbnailsComeFromTheSmallestCacheSizeThatFillsThePictureBox) {
    photos(3);
    open();
    OverviewScreen& grid = openGrid();
    // The expected boxes hold for a pixel ratio of 1 only, so the test stops on any other.
    ASSERT_EQ(grid.devicePixelRatioF(), 1.0);
    EXPECT_EQ(grid.cellSize(), 134) << "the default";
    // The box is the cell less its gaps. At the default cell it is exactly
    // the normal size, which a choice by the cell would take for too small.
    const struct {
        int cell;
        int box;
        ThumbSize size;
    } sizes[] = {{96, 90, ThumbSize::normal},
                 {134, 128, ThumbSize::normal},
                 {198, 192, ThumbSize::large},
                 {262, 256, ThumbSize::large}};
    // Ten steps down go past the smallest size and stop there, so the loop starts at 96 whatever
    // size the grid opened with.
    grid.stepCellSize(-10);
    for (const auto& s : sizes) {
        ASSERT_EQ(grid.cellSize(), s.cell);
        EXPECT_EQ(grid.loader().box(), QSize(s.box, s.box)) << s.cell;
        EXPECT_EQ(grid.loader().size(), s.size) << s.cell;
        grid.stepCellSize(1);
    }
}

}  // namespace
}  // namespace tovalin::test
