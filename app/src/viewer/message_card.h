#pragma once

#include "src/ui/glyphs.h"

#include <QWidget>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace tovalin {

// The card every page-level failure uses: a raised dark grey card in the
// middle of its area with an icon, a title (key "messageTitle") and a
// message whose line breaks come from "\n" in the text. Owner thread: UI.
class MessageCard : public QWidget {
    Q_OBJECT
public:
    MessageCard(Glyph icon, const QString& title, const QString& message, QWidget* parent = nullptr);

    QString title() const;
    QString message() const;
    Glyph icon() const { return _icon; }

protected:
    // The card itself, for subclasses that add to its column.
    QFrame* card() const { return _card; }
    QVBoxLayout* column() const { return _column; }

private:
    Glyph _icon;
    QFrame* _card = nullptr;
    QVBoxLayout* _column = nullptr;
    QLabel* _title = nullptr;
    QLabel* _message = nullptr;
};

}  // namespace tovalin
