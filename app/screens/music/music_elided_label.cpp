/*
 * Elides the text at each paint from the current width, so a resize needs no bookkeeping and the
 * full text stays stored.
 */
#include "screens/music/music_elided_label.h"

#include <QPainter>

namespace tovalin {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    // The ignored width policy keeps a long text from widening the layout: the label takes the
    // width it is given, while its height stays that of one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics fm = fontMetrics();
    return QSize(fm.horizontalAdvance(_text), fm.height());
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, fontMetrics().height()); }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QString shown = fontMetrics().elidedText(_text, Qt::ElideRight, width());
    p.drawText(rect(), int(_alignment) | Qt::TextSingleLine, shown);
}

}  // namespace tovalin
