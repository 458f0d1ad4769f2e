#pragma once

#include <QStyledItemDelegate>

namespace tovalin {

// What a row of the music screen's lists shows, read from the model under
// these roles (the title is Qt::DisplayRole; a disabled row lacks
// Qt::ItemIsEnabled). Owner thread: UI.
enum MusicRowRole {
    kRowKeyRole = Qt::UserRole + 1,  // QString: the row's key, "track:" + id, "folder:" + text, "q:" + id
    kRowSubtitleRole,                // QString: the second line; none when empty
    kRowLeadingGlyphRole,            // int (Glyph)
    kRowLeadingAccentRole,           // bool: the leading icon in the accent colour
    kRowButtonGlyphRole,             // int (Glyph): the icon button at the end
    kRowButtonTipRole,               // QString: that button's tooltip
    kRowButtonKeyRole,               // QString: that button's key ("qRemove:" + position), may be empty
    kRowHeaderRole,                  // bool: a bold heading on a tinted background
    kRowCurrentRole,                 // bool: shown selected
};

// Paints one list row from the roles above: leading icon, one-line title and
// optional second line (cut with an ellipsis), and a round icon button at
// the end. Every row has the same height, so that a list of thousands lays
// out without asking for each row's size.
class MusicRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the parts of a row lie inside the row's rectangle.
    static QRect leadingRect(const QRect& row);
    static QRect buttonRect(const QRect& row);

    // The row whose button the pointer is over (-1: none), drawn highlighted.
    void setHoveredButton(int row) { _hoveredButton = row; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int _hoveredButton = -1;
};

}  // namespace tovalin
