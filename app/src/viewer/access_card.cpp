#include "src/viewer/access_card.h"

#include "src/ui/glyphs.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovalin {

AccessCard::AccessCard(bool documentTree, Actions actions, QWidget* parent)
    : QWidget(parent), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("accessCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("card"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral(
        "#card { background: #2a2d30; border-radius: 12px; }"
        "QLabel { background: transparent; }"
        "QPushButton[textButton=\"true\"] { background: transparent; border: none; color: #a8d2e6; }"
        "QPushButton[textButton=\"true\"]:hover { background: rgba(168, 210, 230, 0.10); }"));
    card->setMaximumWidth(560);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 140));
    card->setGraphicsEffect(shadow);

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(28, 28, 28, 28);
    col->setSpacing(0);

    auto* icon = new QLabel(card);
    icon->setPixmap(glyphPixmap(Glyph::padlock, 56, QColor(255, 255, 255, 179), devicePixelRatioF()));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    auto label = [card](const QString& text, const char* key) {
        auto* l = new QLabel(text, card);
        l->setObjectName(QString::fromLatin1(key));
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto* title = label(documentTree ? QStringLiteral("Can't open this folder")
                                     : QStringLiteral("Allow access to show your photos and videos"),
                        "messageTitle");
    QFont tf = title->font();
    tf.setPixelSize(20);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: white;"));
    col->addWidget(title);
    col->addSpacing(8);

    auto* message = label(documentTree ? QStringLiteral("Android no longer lets the app read this folder. "
                                                        "Choose it again to give access.")
                                       : QStringLiteral("Android needs \"All files access\" so the app can read "
                                                        "this folder. The app only reads files, it never changes "
                                                        "them."),
                          "messageText");
    message->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 153);"));
    QFont mf = message->font();
    mf.setPixelSize(14);
    message->setFont(mf);
    col->addWidget(message);
    col->addSpacing(20);

    auto button = [card](const QString& text, const char* key, bool filled) {
        auto* b = new QPushButton(text, card);
        if (key) b->setObjectName(QString::fromLatin1(key));
        b->setProperty(filled ? "filled" : "textButton", true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    auto call = [](const std::function<void()>& fn) {
        return [fn] {
            if (fn) fn();
        };
    };
    QPushButton* main = documentTree ? button(QStringLiteral("Choose the folder again"), "chooseAgain", true)
                                     : button(QStringLiteral("Allow access"), "allowAccess", true);
    connect(main, &QPushButton::clicked, this, call(documentTree ? _actions.chooseFolder : _actions.allowAccess));
    col->addWidget(main);
    col->addSpacing(8);
    QPushButton* retry = button(QStringLiteral("Try again"), "retryAccess", false);
    connect(retry, &QPushButton::clicked, this, call(_actions.retry));
    col->addWidget(retry);
    if (!documentTree) {
        QPushButton* other = button(QStringLiteral("Choose a different folder"), "chooseDifferent", false);
        connect(other, &QPushButton::clicked, this, call(_actions.chooseFolder));
        col->addWidget(other);
    }

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

}  // namespace tovalin
