/*
 * Builds the card for one of two cases. For a document tree the main button chooses the folder
 * again; otherwise it asks for access, and a third button offers a different folder. Both cases
 * have a retry button, and each click runs the matching callback from the caller.
 */
#include "src/viewer/access_card.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovalin {

AccessCard::AccessCard(bool documentTree, Actions actions, QWidget* parent)
    : MessageCard(Glyph::padlock,
                  documentTree ? QStringLiteral("Can't open this folder")
                               : QStringLiteral("Allow access to show your photos and videos"),
                  documentTree ? QStringLiteral("Android no longer lets the app read this folder. "
                                                "Choose it again to give access.")
                               : QStringLiteral("Android needs \"All files access\" so the app can read "
                                                "this folder. The app only reads files, it never changes "
                                                "them."),
                  parent),
      _actions(std::move(actions)) {
    setObjectName(QStringLiteral("accessCard"));
    QFrame* card = this->card();
    QVBoxLayout* col = column();
    col->addSpacing(20);

    // The card's frame is the parent and so owns the button. Without a focus policy, a click or
    // the Tab key leaves the keyboard focus where it was.
    auto button = [card](const QString& text, const char* key, bool filled) {
        auto* b = new QPushButton(text, card);
        if (key) b->setObjectName(QString::fromLatin1(key));
        b->setProperty(filled ? "filled" : "textButton", true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    // The returned slot holds its own copy of the callback. An empty callback makes the click do
    // nothing, where calling it would throw.
    auto call = [](const std::function<void()>& fn) {
        return [fn] {
            if (fn) fn();
        };
    };
    QPushButton* main = documentTree ? button(QStringLiteral("Choose the folder again"), "chooseAgain", true)
                                     : button(QStringLiteral("Allow access"), "allowAccess", true);
    // Reads the member, because the parameter was already moved from in the initialiser list.
    connect(main, &QPushButton::clicked, this, call(documentTree ? _actions.chooseFolder : _actions.allowAccess));
    col->addWidget(main);
    col->addSpacing(8);
    QPushButton* retry = button(QStringLiteral("Try again"), "retryAccess", false);
    connect(retry, &QPushButton::clicked, this, call(_actions.retry));
    col->addWidget(retry);
    // For a document tree the main button already runs chooseFolder, so this one would only repeat
    // it.
    if (!documentTree) {
        QPushButton* other = button(QStringLiteral("Choose a different folder"), "chooseDifferent", false);
        connect(other, &QPushButton::clicked, this, call(_actions.chooseFolder));
        col->addWidget(other);
    }
}

}  // namespace tovalin
