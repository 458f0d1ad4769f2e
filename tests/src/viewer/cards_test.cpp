/*
 * Checks the wording and the buttons of the viewer's cards. Labels are found by object name, and
 * buttons are taken in the order findChildren returns them, so the order of a card's buttons is
 * part of what is tested. Clicking them runs callbacks that write their names to a list, which
 * shows that each button is tied to its own action.
 */
#include "src/viewer/access_card.h"
#include "src/viewer/message_card.h"
#include "src/viewer/unsupported_card.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// A missing label gives a text naming the key, so the comparison fails readably instead of
// following a null pointer.
QString text(QWidget& w, const char* key) {
    auto* l = w.findChild<QLabel*>(QString::fromLatin1(key));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(key));
}

TEST(MessageCard, ShowsItsTitleUnderTheKeyAndItsMessageLines) {
    MessageCard card(Glyph::brokenImage, QStringLiteral("Title"), QStringLiteral("a.jpg\nsecond line"));
    EXPECT_EQ(text(card, "messageTitle"), QStringLiteral("Title"));
    EXPECT_EQ(text(card, "messageText"), QStringLiteral("a.jpg\nsecond line"));
    // README has no extension, and the title shows a question mark in its place.
    UnsupportedCard none(QString(), QStringLiteral("README"));
    EXPECT_EQ(none.title(), QStringLiteral("Unsupported format: .?"));
}

TEST(AccessCard, TextsKeysAndActionsForBothKindsOfSource) {
    std::vector<QString> calls;
    // Both cards below get these same three actions; the flag alone decides which buttons they
    // offer.
    AccessCard::Actions actions{[&] { calls.push_back("allow"); }, [&] { calls.push_back("retry"); },
                                [&] { calls.push_back("choose"); }};
    {
        AccessCard card(false, actions);
        EXPECT_EQ(card.objectName(), QStringLiteral("accessCard"));
        EXPECT_EQ(text(card, "messageTitle"), QStringLiteral("Allow access to show your photos and videos"));
        EXPECT_EQ(text(card, "messageText"),
                  QStringLiteral("Android needs \"All files access\" so the app can read this folder. The app only "
                                 "reads files, it never changes them."));
        auto buttons = card.findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 3);
        EXPECT_EQ(buttons[0]->objectName(), QStringLiteral("allowAccess"));
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("Allow access"));
        EXPECT_EQ(buttons[1]->objectName(), QStringLiteral("retryAccess"));
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("Try again"));
        EXPECT_EQ(buttons[2]->text(), QStringLiteral("Choose a different folder"));
        for (QPushButton* b : buttons) QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(calls, (std::vector<QString>{"allow", "retry", "choose"}));
    }
    // Otherwise the three names from the first card would stand before those of the second.
    calls.clear();
    {
        AccessCard card(true, actions);
        EXPECT_EQ(text(card, "messageTitle"), QStringLiteral("Can't open this folder"));
        EXPECT_EQ(text(card, "messageText"),
                  QStringLiteral("Android no longer lets the app read this folder. Choose it again to give access."));
        auto buttons = card.findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[0]->objectName(), QStringLiteral("chooseAgain"));
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("Choose the folder again"));
        EXPECT_EQ(buttons[1]->objectName(), QStringLiteral("retryAccess"));
        for (QPushButton* b : buttons) QTest::mouseClick(b, Qt::LeftButton);
        // This card has no allow button, and choosing comes first, so the expected order differs
        // from the first card's.
        EXPECT_EQ(calls, (std::vector<QString>{"choose", "retry"}));
    }
}

}  // namespace
}  // namespace tovalin
