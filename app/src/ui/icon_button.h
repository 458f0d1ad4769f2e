#pragma once

#include <QColor>
#include <QString>

class QToolButton;
class QWidget;

namespace tovalin {

// How a round icon button looks: its diameter, its icon's size and its
// background at rest, under the pointer and while pressed (an invalid
// `pressed` keeps the hover colour).
struct RoundButtonLook {
    int diameter = 48;
    int icon = 24;
    QColor rest = Qt::transparent;
    QColor hover = QColor(255, 255, 255, 31);
    QColor pressed;
};

// A round, borderless tool button keyed `key` (its objectName) with a
// pointing-hand cursor and no menu arrow. It never takes the keyboard focus:
// the keys belong to the screen it sits on. The caller sets the icon, since
// some buttons change theirs with the state they show. Owner thread: UI.
QToolButton* roundIconButton(QWidget* parent, const QString& key, const RoundButtonLook& look);

}  // namespace tovalin
