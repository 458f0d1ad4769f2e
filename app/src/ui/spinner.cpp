/*
 * A timer that runs only while the widget is shown advances the angle, and each repaint draws the
 * arc from it.
 */
#include "src/ui/spinner.h"

#include <QPainter>

namespace tovalin {

Spinner::Spinner(Look look, QWidget* parent) : QWidget(parent), _look(look) {
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
        _angle = (_angle + 6) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) { _timer.start(); }

void Spinner::hideEvent(QHideEvent*) { _timer.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_look.color.value_or(palette().color(QPalette::Highlight)), 2, Qt::SolidLine, Qt::RoundCap));
    const qreal d = _look.diameter;
    const QRectF box(width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated start turns the
    // arc clockwise: angle 90 starts at -1440.
    p.drawArc(box, -_angle * 16, _look.arcDegrees * 16);
}

}  // namespace tovalin
