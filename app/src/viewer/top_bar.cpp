/*
 * Builds a translucent bar with two text lines on the left and two buttons on the right, and
 * paints its gradient itself. The text column takes all spare width. setLines() only swaps the
 * label texts; each label cuts its text to fit whenever it paints, so a resize needs no extra
 * work.
 */
#include "src/viewer/top_bar.h"

#include "src/ui/glyphs.h"
#include "src/ui/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovalin {
namespace {

// A one-line label that cuts its text with an ellipsis; text() stays whole.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // With no minimum width, a long text cannot force the bar or the window wider.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        const QRect r = contentsRect();
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

QLabel* line(const char* key, int pixelSize, const QColor& color, QWidget* parent) {
    auto* l = new ElidedLabel(parent);
    l->setObjectName(QString::fromLatin1(key));
    // Plain text keeps QLabel from measuring a name that looks like markup as rich text.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    // Ignored drops the full text's width hint, so the layout alone decides how wide the line
    // gets.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return l;
}

QToolButton* iconButton(const char* key, Glyph glyph, QWidget* parent) {
    QToolButton* b = roundIconButton(parent, QString::fromLatin1(key), {});
    b->setIcon(glyphIcon(glyph, Qt::white));
    return b;
}

}  // namespace

TopBar::TopBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("viewerTopBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    // Of the 80 pixels of height, 4 above and 16 below leave 60 for the content.
    row->setContentsMargins(12, 4, 4, 16);
    row->setSpacing(4);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    _position = line("position", 15, Qt::white, this);
    _status = line("status", 12, QColor(255, 255, 255, 153), this);
    text->addWidget(_position);
    text->addWidget(_status);
    row->addLayout(text, 1);
    _sort = iconButton("sortButton", Glyph::sort, this);
    _sort->setToolTip(QStringLiteral("Sort (S)"));
    row->addWidget(_sort, 0, Qt::AlignVCenter);
    _menu = iconButton("menuButton", Glyph::moreVert, this);
    _menu->setToolTip(QStringLiteral("Show menu"));
    row->addWidget(_menu, 0, Qt::AlignVCenter);
}

void TopBar::setLines(const QString& position, const QString& status) {
    _position->setText(position);
    _status->setText(status);
    // A hidden widget takes no room in the layout, so an empty status leaves no gap under the
    // position.
    _status->setVisible(!status.isEmpty());
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0, 0, 0, 204));
    g.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(rect(), g);
}

void TopBar::mousePressEvent(QMouseEvent* event) {
    // The bar is solid to the pointer, so a press on it is not a tap on the photo.
    event->accept();
}

}  // namespace tovalin
