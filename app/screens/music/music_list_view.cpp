/*
 * Turns mouse, key and tooltip events on the list into one signal for a row and one for its end
 * button. Press, release and pointer moves share one hit test, and a click counts only when press
 * and release land on the same part of the same enabled row. The button is no widget: its area is
 * computed from the row's rectangle whenever it is needed, so clicks, hover and tooltip agree on
 * where it is.
 */
#include "screens/music/music_list_view.h"

#include "src/ui/glyphs.h"
#include "screens/music/music_row_delegate.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>
#include <utility>

namespace tovalin {

MusicListView::MusicListView(QWidget* parent) : QListView(parent), _delegate(new MusicRowDelegate(this)) {
    setItemDelegate(_delegate);
    // Lets the view measure one row and use that size for the rest, so the delegate must give
    // every row the same height.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, move events arrive only while a mouse button is held, and the hover state
    // would not follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(MusicRowDelegate::kRowHeight / 2);
}

int MusicListView::enabledRowAt(const QPoint& pos, bool* onButton) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsEnabled)) return -1;
    // A row whose glyph is Glyph::none has no button, so a point in that area counts as the row
    // itself.
    if (onButton) {
        const auto glyph = static_cast<Glyph>(index.data(kRowButtonGlyphRole).toInt());
        *onButton = glyph != Glyph::none && MusicRowDelegate::buttonRect(visualRect(index)).contains(pos);
    }
    return index.row();
}

void MusicListView::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    _pressedRow = -1;
    if (event->button() != Qt::LeftButton) return;
    // When no enabled row is hit, _pressedButton keeps its old value; the -1 in _pressedRow makes
    // the release ignore it.
    _pressedRow = enabledRowAt(event->position().toPoint(), &_pressedButton);
}

void MusicListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    // Forgets the press before any return or signal, so one press gives at most one click.
    const int pressed = std::exchange(_pressedRow, -1);
    if (event->button() != Qt::LeftButton || pressed < 0) return;
    bool onButton = false;
    const int row = enabledRowAt(event->position().toPoint(), &onButton);
    // Pressing the button of row 3 and letting go on row 3's title emits nothing, nor does letting
    // go on row 4.
    if (row != pressed || onButton != _pressedButton) return;
    if (onButton)
        emit buttonClicked(row);
    else
        emit rowClicked(row);
}

void MusicListView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    bool onButton = false;
    const int row = enabledRowAt(event->position().toPoint(), &onButton);
    _setHoveredButton(onButton ? row : -1);
}

void MusicListView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    _setHoveredButton(-1);
}

void MusicListView::_setHoveredButton(int row) {
    // Moves within the same button end here, so they cause no repaint.
    if (row == _hoveredButton) return;
    _hoveredButton = row;
    _delegate->setHoveredButton(row);
    viewport()->update();
}

void MusicListView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QModelIndex index = currentIndex();
        if (index.isValid() && index.flags().testFlag(Qt::ItemIsEnabled)) {
            emit rowClicked(index.row());
            return;
        }
    }
    QListView::keyPressEvent(event);
}

bool MusicListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() && MusicRowDelegate::buttonRect(visualRect(index)).contains(help->pos())
                                ? index.data(kRowButtonTipRole).toString()
                                : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), MusicRowDelegate::buttonRect(visualRect(index)));
        // Handled even without a tip, so the base class shows none of its own.
        return true;
    }
    return QListView::viewportEvent(event);
}

}  // namespace tovalin
