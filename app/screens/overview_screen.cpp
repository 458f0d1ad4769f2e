#include "screens/overview_screen.h"

#include "src/library.h"
#include "src/overview/overview_model.h"
#include "src/platform/app_paths.h"
#include "src/platform/key_value_store.h"
#include "src/platform/ui_thread.h"
#include "src/thumbnails/thumbnail_loader.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tovalin {

OverviewScreen::OverviewScreen(Library& library, Callbacks callbacks, KeyValueStore* store, QWidget* parent)
    : QWidget(parent), _library(library), _callbacks(std::move(callbacks)), _store(store), _sort(library.sort()) {
    setObjectName(QStringLiteral("overview"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(18, 18, 20));
    pal.setColor(QPalette::Base, QColor(18, 18, 20));
    setPalette(pal);

    if (_store) {
        // The nearest size, so that a size remembered from another set of
        // sizes still opens about as large.
        const int remembered = _store->getString(kCellSizeKey).value_or(QString()).toInt();
        if (remembered > 0)
            for (int i = 0; i < int(std::size(kCellSizes)); ++i)
                if (std::abs(kCellSizes[i] - remembered) < std::abs(kCellSizes[_sizeStep] - remembered)) _sizeStep = i;
    }

    _loader = std::make_unique<ThumbnailLoader>(ThumbnailCache(thumbnailCacheRoot()));
    _model = new OverviewModel(_library, this);
    _delegate = new OverviewDelegate(*_loader, this);

    _view = new QListView(this);
    _view->setObjectName(QStringLiteral("overviewGrid"));
    _view->setViewMode(QListView::ListMode);
    _view->setFlow(QListView::LeftToRight);
    _view->setWrapping(true);
    _view->setResizeMode(QListView::Adjust);
    _view->setUniformItemSizes(true);
    _view->setLayoutMode(QListView::SinglePass);
    _view->setMovement(QListView::Static);
    _view->setSelectionMode(QAbstractItemView::SingleSelection);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _view->setPalette(pal);
    // The screen's own background shows through. An opaque viewport is
    // scrolled by moving its pixels in the window system's buffer, and under
    // X the first such move after the grid opens stalled for 50-90 ms; a
    // repaint of every visible cell, from pixmaps already scaled, takes about
    // 2 ms.
    _view->viewport()->setAutoFillBackground(false);
    _view->setModel(_model);
    _view->setItemDelegate(_delegate);
    _view->installEventFilter(this);
    _view->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_view);
    _applyCellSize();

    connect(_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { _noteKeep(); });
    connect(_view, &QListView::doubleClicked, this, [this](const QModelIndex& index) { _open(index.row()); });
    connect(_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != _lastScroll) _heading = value > _lastScroll ? 1 : -1;
        _lastScroll = value;
        _noteKeep();
        _requestLater();
    });
    connect(_loader.get(), &ThumbnailLoader::ready, this, [this](const QString& path) {
        const auto it = _rowOfPath.constFind(path);
        if (it != _rowOfPath.constEnd()) _view->update(_model->index(*it));
    });
    connect(&_library, &Library::changed, this, &OverviewScreen::_follow);
}

OverviewScreen::~OverviewScreen() {
    disconnect(&_library, nullptr, this, nullptr);
    // The view paints through the loader: it goes first. Its viewport sends
    // events while it dies, when the view is no longer a scroll area to ask.
    _view->removeEventFilter(this);
    _view->viewport()->removeEventFilter(this);
    delete _view;
    _view = nullptr;
}

void OverviewScreen::setViewTurns(OverviewDelegate::ViewTurns turns) {
    _delegate->setViewTurns(std::move(turns));
    _view->viewport()->update();
}

int OverviewScreen::currentIndex() const { return _view->currentIndex().isValid() ? _view->currentIndex().row() : -1; }

void OverviewScreen::showAt(int index) {
    assertOwnerThread(this);
    const int n = _model->rowCount();
    if (n == 0) return;
    _unresolved.reset();
    const QModelIndex at = _model->index(std::clamp(index, 0, n - 1));
    _view->setCurrentIndex(at);
    _view->scrollTo(at, QAbstractItemView::PositionAtCenter);
    _view->setFocus();
    _requestLater();
}

void OverviewScreen::_follow() {
    // What to keep: the selected item, and the cell at the top left with its
    // place on screen, so that items the scan adds do not move the view. A
    // scan run starts over from an empty list; until the items come back,
    // what was kept before the run stays the aim.
    const int cell = cellSize();
    // The ids have changed already: what was on screen was noted before.
    const Keep keep = _unresolved ? *_unresolved : _keep;
    const bool resorted = !(_library.sort() == _sort);
    _sort = _library.sort();

    _model->reload();
    _view->doItemsLayout();
    bool found = true;
    const int selectedRow = keep.selected ? _model->rowOf(*keep.selected) : -1;
    if (selectedRow >= 0)
        _view->selectionModel()->setCurrentIndex(_model->index(selectedRow), QItemSelectionModel::ClearAndSelect);
    else if (keep.selected)
        found = false;
    if (resorted && selectedRow >= 0) {
        _view->scrollTo(_model->index(selectedRow), QAbstractItemView::PositionAtCenter);
    } else if (keep.anchor) {
        const int row = _model->rowOf(*keep.anchor);
        if (row >= 0) {
            const int columns = std::max(1, _view->viewport()->width() / cell);
            _view->verticalScrollBar()->setValue((row / columns) * cell - keep.anchorY);
        } else {
            found = false;
        }
    }
    _unresolved = found ? std::nullopt : std::optional<Keep>(keep);
    _noteKeep();
    _requestLater();
}

void OverviewScreen::_noteKeep() {
    const QList<qint64>& ids = _library.ids();
    const int cell = cellSize();
    const int columns = std::max(1, _view->viewport()->width() / cell);
    const int value = _view->verticalScrollBar()->value();
    const int row = (value / cell) * columns;
    _keep = Keep{};
    if (row < ids.size()) {
        _keep.anchor = ids.at(row);
        _keep.anchorY = (value / cell) * cell - value;
    }
    const QModelIndex current = _view->currentIndex();
    if (current.isValid() && current.row() < ids.size()) _keep.selected = ids.at(current.row());
}

void OverviewScreen::_requestLater() {
    if (_requestQueued) return;
    _requestQueued = true;
    QTimer::singleShot(0, this, [this] {
        _requestQueued = false;
        _requestVisible();
    });
}

void OverviewScreen::_requestVisible() {
    const int n = _model->rowCount();
    const int cell = cellSize();
    const int columns = std::max(1, _view->viewport()->width() / cell);
    const int value = std::max(0, _view->verticalScrollBar()->value());
    const int firstRow = value / cell;
    // The last row with a pixel on screen. Counting a row more put cells no
    // one sees into the lane on screen: the first screen of 144-pixel cells
    // in a 1080-pixel window waited for 117 thumbnails rather than 104.
    const int lastRow = (value + std::max(1, _view->viewport()->height()) - 1) / cell;
    const int first = std::min(n, firstRow * columns);
    const int last = std::min(n, (lastRow + 1) * columns);  // one past
    const int screen = last - first;
    _requestedRows.clear();
    _requestedOnScreen = screen;
    for (int r = first; r < last; ++r) _requestedRows.append(r);
    // A screen ahead, nearest first, in the direction of the last scroll.
    if (_heading > 0) {
        for (int r = last; r < std::min(n, last + screen); ++r) _requestedRows.append(r);
    } else {
        for (int r = first - 1; r >= std::max(0, first - screen); --r) _requestedRows.append(r);
    }
    QStringList paths;
    int onScreen = 0;
    _rowOfPath.clear();
    for (const int r : _requestedRows) {
        const QString path = _model->pathAt(r);
        if (path.isEmpty()) continue;
        paths.append(path);
        if (r >= first && r < last) ++onScreen;
        _rowOfPath.insert(path, r);
    }
    _loader->want(paths, onScreen);
}

void OverviewScreen::stepCellSize(int d) {
    assertOwnerThread(this);
    const int step = std::clamp(_sizeStep + d, 0, int(std::size(kCellSizes)) - 1);
    if (step == _sizeStep) return;
    _sizeStep = step;
    if (_store) _store->setString(kCellSizeKey, QString::number(cellSize()));
    _applyCellSize();
    if (_view->currentIndex().isValid()) _view->scrollTo(_view->currentIndex());
}

void OverviewScreen::_applyCellSize() {
    const int cell = cellSize();
    _delegate->setCellSize(cell);
    _view->setGridSize(QSize(cell, cell));
    _view->verticalScrollBar()->setSingleStep(cell / 3);
    const qreal dpr = devicePixelRatioF();
    // The cache size is chosen by the box the picture is drawn in, not the
    // cell: the smallest stored size that fills it.
    const QSize box = (QSizeF(OverviewDelegate::pictureBox(cell)) * dpr).toSize();
    _loader->setSize(thumbSizeFor(std::max(box.width(), box.height())));
    _loader->setBox(box);
    _view->doItemsLayout();
    _requestLater();
}

void OverviewScreen::_open(int row) {
    if (row < 0 || row >= _model->rowCount()) return;
    if (_callbacks.open) _callbacks.open(row);
}

bool OverviewScreen::_onKey(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_G:
    case Qt::Key_Escape:
        if (_callbacks.back) _callbacks.back();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: _open(currentIndex()); return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (!ctrl) return false;
        stepCellSize(+1);
        return true;
    case Qt::Key_Minus:
        if (!ctrl) return false;
        stepCellSize(-1);
        return true;
    default: return false;
    }
}

bool OverviewScreen::eventFilter(QObject* watched, QEvent* event) {
    if (!_view) return false;
    if (watched == _view && event->type() == QEvent::KeyPress) return _onKey(static_cast<QKeyEvent*>(event));
    if (watched != _view->viewport()) return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
        const int dy = wheel->angleDelta().y();
        if (dy != 0) stepCellSize(dy > 0 ? +1 : -1);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        // A tap on a touch screen opens at once; a mouse selects, and a
        // double click opens.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool touch = mouse->device() && mouse->device()->type() == QInputDevice::DeviceType::TouchScreen;
        if (!touch) return false;
        const QModelIndex at = _view->indexAt(mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress) {
            _pressedRow = at.isValid() ? std::optional<int>(at.row()) : std::nullopt;
        } else if (at.isValid() && _pressedRow == at.row()) {
            _pressedRow.reset();
            _view->setCurrentIndex(at);
            _open(at.row());
            return true;
        }
        return false;
    }
    default: return false;
    }
}

void OverviewScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _noteKeep();
    _requestLater();
}

}  // namespace tovalin
