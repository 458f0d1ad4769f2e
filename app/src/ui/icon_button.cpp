/*
 * Builds a flat, round tool button whose shape and state colours come from one style sheet filled
 * in from the given look.
 */
#include "src/ui/icon_button.h"

#include <QToolButton>

namespace tovalin {
namespace {

// Style sheets take "#AARRGGBB", which keeps the alpha exact.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace

QToolButton* roundIconButton(QWidget* parent, const QString& key, const RoundButtonLook& look) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setFixedSize(look.diameter, look.diameter);
    b->setIconSize(QSize(look.icon, look.icon));
    // A click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    // A look without a pressed colour uses its hover colour for that state.
    const QColor pressed = look.pressed.isValid() ? look.pressed : look.hover;
    // Half the diameter as radius makes a circle: 40 gives 20px. The last arg() call fills %2 to
    // %4 in one pass.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: %1px; background: %2; }"
                                    "QToolButton:hover { background: %3; }"
                                    "QToolButton:pressed { background: %4; }"
                                    "QToolButton::menu-indicator { image: none; }")
                         .arg(look.diameter / 2)
                         .arg(css(look.rest), css(look.hover), css(pressed)));
    return b;
}

}  // namespace tovalin
