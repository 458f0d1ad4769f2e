/*
 * Lays a dimmed layer with a panel over its host widget and removes itself when dismissed. open()
 * sizes the layer to the host and places the panel; an event filter on the host repeats both when
 * the host is resized. A press outside the panel and Escape both end in dismiss(), which hides the
 * layer, emits closed() and schedules its deletion.
 */
#include "screens/music/music_overlay.h"

#include "theme.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tovalin {

MusicOverlay::MusicOverlay(Placement placement, QWidget* host) : QWidget(host), _placement(placement) {
    const ColorScheme& s = appScheme();
    setFocusPolicy(Qt::StrongFocus);
    _panel = new QFrame(this);
    _panel->setObjectName(QStringLiteral("overlayPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground, true);
    const QString radius = placement == Placement::bottomSheet
                               ? QStringLiteral("border-top-left-radius: 24px; border-top-right-radius: 24px;")
                               : QStringLiteral("border-radius: 24px;");
    _panel->setStyleSheet(QStringLiteral("#overlayPanel { background: %1; %2 }").arg(s.surfaceContainerHigh.name(), radius));
    _panelLayout = new QVBoxLayout(_panel);
    _panelLayout->setContentsMargins(placement == Placement::dialog ? 24 : 0, 20, placement == Placement::dialog ? 24 : 0,
                                     placement == Placement::dialog ? 16 : 24);
    _panelLayout->setSpacing(0);
    host->installEventFilter(this);
    hide();
}

void MusicOverlay::open() {
    // The size comes first because place() works from the layer's own rectangle.
    setGeometry(parentWidget()->rect());
    place();
    show();
    raise();
    // Escape reaches keyPressEvent() only while the layer or a child that passes the key on has
    // the focus.
    setFocus();
}

void MusicOverlay::dismiss() {
    // Dismissing again before the deletion, for instance from a slot on closed(), does nothing, so
    // closed() is emitted once.
    if (_closing) return;
    _closing = true;
    hide();
    emit closed();
    // Deferred, because the call may come from this object's own mouse or key handler, which still
    // has to return.
    deleteLater();
}

void MusicOverlay::place() {
    const QRect area = rect();
    if (_placement == Placement::bottomSheet) {
        const int width = std::min(area.width(), 640);
        _panel->setFixedWidth(width);
        // Leaves at least 72 pixels of the host above the sheet. In a host of 1000 by 700, a panel
        // asking for 900 gets 628 and sits at x 180, y 72.
        const int height = std::min(_panel->sizeHint().height(), area.height() - 72);
        _panel->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
    } else {
        const int width = std::min(area.width() - 48, 400);
        _panel->setFixedWidth(width);
        // heightForWidth() is -1 when the contents have no height that depends on the width; the
        // size hint is used then.
        const int height = _panel->heightForWidth(width) > 0 ? _panel->heightForWidth(width) : _panel->sizeHint().height();
        _panel->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
    }
}

bool MusicOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void MusicOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 130));
}

void MusicOverlay::mousePressEvent(QMouseEvent* event) {
    // The base handler is not called, so a press on the layer stays accepted and does not go on to
    // the host.
    if (!_panel->geometry().contains(event->position().toPoint())) dismiss();
}

void MusicOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovalin
