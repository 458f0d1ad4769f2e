/*
 * Builds a centred message card whole in its constructor: a shadowed frame, then an icon, a title
 * and a message stacked in one column. Stretches on all four sides of the frame keep it in the
 * middle at any widget size. Title and message live only in their labels, which the getters read
 * back, while subclasses append further widgets to the same column.
 */
#include "src/viewer/message_card.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace tovalin {

MessageCard::MessageCard(Glyph icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent), _icon(icon) {
    setObjectName(QStringLiteral("messageCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);

    _card = new QFrame(this);
    _card->setObjectName(QStringLiteral("card"));
    _card->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names the card's object name, so the rounded background does not spread to
    // child frames. The button rules apply to buttons whose textButton property is true; a
    // subclass that adds one sets that property to get this look.
    _card->setStyleSheet(QStringLiteral(
        "#card { background: #2a2d30; border-radius: 12px; }"
        "QLabel { background: transparent; }"
        "QPushButton[textButton=\"true\"] { background: transparent; border: none; color: #a8d2e6; }"
        "QPushButton[textButton=\"true\"]:hover { background: rgba(168, 210, 230, 0.10); }"));
    _card->setMaximumWidth(560);
    auto* shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 140));
    // The card takes ownership of the effect.
    _card->setGraphicsEffect(shadow);

    _column = new QVBoxLayout(_card);
    _column->setContentsMargins(28, 28, 28, 28);
    _column->setSpacing(0);

    auto* iconLabel = new QLabel(_card);
    iconLabel->setObjectName(QStringLiteral("messageIcon"));
    iconLabel->setAlignment(Qt::AlignCenter);
    iconLabel->setPixmap(glyphPixmap(icon, 56, QColor(255, 255, 255, 179), devicePixelRatioF()));
    _column->addWidget(iconLabel, 0, Qt::AlignHCenter);
    _column->addSpacing(16);

    _title = new QLabel(title, _card);
    _title->setObjectName(QStringLiteral("messageTitle"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    // Plain text keeps any markup characters in a title visible as typed; the message label does
    // the same.
    _title->setTextFormat(Qt::PlainText);
    QFont tf = _title->font();
    tf.setPixelSize(20);
    _title->setFont(tf);
    _title->setStyleSheet(QStringLiteral("color: white;"));
    _column->addWidget(_title);
    _column->addSpacing(8);

    _message = new QLabel(message, _card);
    _message->setObjectName(QStringLiteral("messageText"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _message->setTextFormat(Qt::PlainText);
    _message->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 153);"));
    QFont mf = _message->font();
    mf.setPixelSize(14);
    _message->setFont(mf);
    _column->addWidget(_message);
    // Wrapping labels would otherwise settle for a narrow card; as wide as
    // the longest line, up to the card's limit.
    for (QLabel* l : {_title, _message}) {
        int widest = 0;
        for (const QString& line : l->text().split(QLatin1Char('\n')))
            widest = std::max(widest, l->fontMetrics().horizontalAdvance(line) + 4);
        // 560 less the column's two 28 px margins leaves 504 px for text. A longest line of 300 px
        // gives a minimum of 304, one of 700 px gives 504 and wraps. The measuring has to follow
        // both setFont() calls, or it would use the wrong glyph widths.
        l->setMinimumWidth(std::min(widest, 560 - 56));
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(_card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

QString MessageCard::title() const { return _title->text(); }
QString MessageCard::message() const { return _message->text(); }

}  // namespace tovalin
