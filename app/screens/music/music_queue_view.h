#pragma once

#include "screens/music/music_list_view.h"

namespace tovalin {

// The queue's list: a row is dragged by its handle (the leading icon) and
// dropped onto the place it should take; moveRequested gives the row's old
// position and the one it ends up at. The drag is our own rather than Qt's
// drag and drop, so that it never leaves the list and runs without a nested
// event loop. Owner thread: UI.
class MusicQueueView : public MusicListView {
    Q_OBJECT
public:
    using MusicListView::MusicListView;

    // The row being dragged and the position it would take; -1 when no drag.
    int dragFrom() const { return _dragFrom; }
    int dragTo() const { return _dragTo; }

signals:
    void moveRequested(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int _targetAt(const QPoint& pos) const;
    void _endDrag();

    int _dragFrom = -1;
    int _dragTo = -1;
};

}  // namespace tovalin
