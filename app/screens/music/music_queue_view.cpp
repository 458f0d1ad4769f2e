/*
 * Tracks the drag of one row as two row numbers, _dragFrom and _dragTo, both -1 while idle. A
 * press on a row's handle sets them, mouse moves update the target, and the release resets them
 * and emits moveRequested. The rows themselves are not reordered here, only painted with a tint
 * and a landing line. Mouse events outside a drag go to MusicListView.
 */
#include "screens/music/music_queue_view.h"

#include "screens/music/music_row_delegate.h"
#include "theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace tovalin {

void MusicQueueView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // The 24 pixel icon square grows by 8 on each side, so a 40 pixel square starts the drag.
    if (event->button() == Qt::LeftButton && index.isValid() &&
        MusicRowDelegate::leadingRect(visualRect(index)).adjusted(-8, -8, 8, 8).contains(pos)) {
        _dragFrom = _dragTo = index.row();
        viewport()->setCursor(Qt::ClosedHandCursor);
        viewport()->update();
        return;
    }
    MusicListView::mousePressEvent(event);
}

int MusicQueueView::_targetAt(const QPoint& pos) const {
    const int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) return -1;
    const QModelIndex index = indexAt(pos);
    if (index.isValid()) return index.row();
    // Above the first row or below the last one.
    const QRect first = visualRect(model()->index(0, 0));
    // With 5 rows, a point above the first gives 0 and one below the last gives 4.
    return pos.y() < first.top() ? 0 : rows - 1;
}

void MusicQueueView::mouseMoveEvent(QMouseEvent* event) {
    if (_dragFrom < 0) {
        MusicListView::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Scroll while the pointer is held near an edge of the list.
    const int edge = MusicRowDelegate::kRowHeight / 2;
    // The row height of 56 makes the edge zone 28 pixels deep, and each move event inside it
    // scrolls by 14. The scroll bar keeps the value within its range.
    if (pos.y() < edge)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - edge / 2);
    else if (pos.y() > viewport()->height() - edge)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + edge / 2);
    // Looked up after scrolling, so that it finds the row now under the pointer.
    const int target = _targetAt(pos);
    if (target >= 0 && target != _dragTo) {
        _dragTo = target;
        viewport()->update();
    }
}

void MusicQueueView::mouseReleaseEvent(QMouseEvent* event) {
    if (_dragFrom < 0) {
        MusicListView::mouseReleaseEvent(event);
        return;
    }
    const int target = _targetAt(event->position().toPoint());
    if (target >= 0) _dragTo = target;
    // Copied before _endDrag() resets both fields. The drag is over before the signal goes out, so
    // a slot that changes the model finds none in progress.
    const int from = _dragFrom;
    const int to = _dragTo;
    _endDrag();
    if (from != to && to >= 0) emit moveRequested(from, to);
}

void MusicQueueView::_endDrag() {
    _dragFrom = _dragTo = -1;
    viewport()->unsetCursor();
    viewport()->update();
}

void MusicQueueView::paintEvent(QPaintEvent* event) {
    MusicListView::paintEvent(event);
    if (_dragFrom < 0 || !model()) return;
    const ColorScheme& s = appScheme();
    QPainter p(viewport());
    QColor lifted = s.primary;
    lifted.setAlphaF(0.22f);
    p.fillRect(visualRect(model()->index(_dragFrom, 0)), lifted);
    if (_dragTo == _dragFrom) return;
    // The line shows where the row will land: below the target row when it
    // moves down, above it when it moves up.
    const QRect target = visualRect(model()->index(_dragTo, 0));
    const int y = _dragTo > _dragFrom ? target.bottom() - 1 : target.top();
    p.fillRect(QRect(target.left(), y, target.width(), 3), s.primary);
}

}  // namespace tovalin
