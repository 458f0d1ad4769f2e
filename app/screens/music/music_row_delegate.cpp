/*
 * Paints a row in layers: background tint, hover, leading icon, end button, then the text in the
 * width that is left. The content comes from the index's data roles and the colours from the
 * theme, while the highlighted button's row is set from outside. The icon and button rectangles
 * come from static functions, so mouse handling can test the same places that are painted.
 */
#include "screens/music/music_row_delegate.h"

#include "src/ui/glyphs.h"
#include "theme.h"

#include <QPainter>

namespace tovalin {
namespace {

constexpr int kPadding = 16;
constexpr int kIcon = 24;
constexpr int kButton = 40;

// Scales the colour's own alpha instead of replacing it, so a translucent colour becomes fainter
// still.
QColor dimmed(QColor c, bool enabled) {
    if (!enabled) c.setAlphaF(c.alphaF() * 0.38f);
    return c;
}

}  // namespace

QRect MusicRowDelegate::leadingRect(const QRect& row) {
    return QRect(row.left() + kPadding, row.top() + (row.height() - kIcon) / 2, kIcon, kIcon);
}

QRect MusicRowDelegate::buttonRect(const QRect& row) {
    // QRect::right() is the last pixel inside, hence the + 1. In a row 400 wide starting at 0, the
    // button covers 352 to 391 and leaves 8 pixels free.
    return QRect(row.right() - 8 - kButton + 1, row.top() + (row.height() - kButton) / 2, kButton, kButton);
}

QSize MusicRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, kRowHeight);
}

void MusicRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ColorScheme& s = appScheme();
    const QRect row = option.rect;
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    const bool header = index.data(kRowHeaderRole).toBool();
    const bool current = index.data(kRowCurrentRole).toBool();
    // The pen, brush, font and render hint set below must not leak into whatever the view paints
    // next with this painter.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);

    // A heading that is also current gets the heading's tint, though its title still takes the
    // primary colour.
    if (header) {
        QColor tint = s.primaryContainer;
        tint.setAlphaF(0.45f);
        p->fillRect(row, tint);
    } else if (current) {
        QColor tint = s.primary;
        tint.setAlphaF(0.16f);
        p->fillRect(row, tint);
    }
    if (enabled && option.state.testFlag(QStyle::State_MouseOver)) {
        QColor hover = s.onSurface;
        hover.setAlphaF(0.06f);
        p->fillRect(row, hover);
    }

    const auto leading = static_cast<Glyph>(index.data(kRowLeadingGlyphRole).toInt());
    if (leading != Glyph::none) {
        const QColor c = index.data(kRowLeadingAccentRole).toBool() ? s.primary : s.onSurfaceVariant;
        paintGlyph(*p, leadingRect(row), leading, dimmed(c, enabled));
    }

    const auto button = static_cast<Glyph>(index.data(kRowButtonGlyphRole).toInt());
    const QRect buttonArea = buttonRect(row);
    if (button != Glyph::none) {
        if (enabled && _hoveredButton == index.row()) {
            QColor hover = s.onSurface;
            hover.setAlphaF(0.10f);
            p->setPen(Qt::NoPen);
            p->setBrush(hover);
            p->drawEllipse(buttonArea);
        }
        // QRect::center() rounds down: for a 40 pixel button at 0 it is 19, and 19 - 11 puts the
        // 24 pixel icon at 8, with 8 pixels left on both sides.
        const QRect icon(buttonArea.center() - QPoint(kIcon / 2 - 1, kIcon / 2 - 1), QSize(kIcon, kIcon));
        paintGlyph(*p, icon, button, dimmed(s.onSurfaceVariant, enabled));
    }

    // In a row starting at 0 the text begins at 56 after an icon (16 + 24 + 16), or at 16 without
    // one.
    const int textLeft = leading != Glyph::none ? leadingRect(row).right() + 1 + kPadding : row.left() + kPadding;
    const int textRight = button != Glyph::none ? buttonArea.left() - 8 : row.right() - kPadding;
    // A row too narrow for its icons gets width 0, not a negative one.
    const int textWidth = std::max(0, textRight - textLeft);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(kRowSubtitleRole).toString();

    QFont titleFont = option.font;
    titleFont.setBold(header);
    const QFontMetrics tfm(titleFont);
    QFont subFont = option.font;
    subFont.setPointSizeF(subFont.pointSizeF() * 0.86);
    const QFontMetrics sfm(subFont);

    // Both lines are centred as one block: heights of 17 and 14 with the gap of 2 make 33, which
    // starts 11 pixels down in a row of 56.
    const int blockHeight = subtitle.isEmpty() ? tfm.height() : tfm.height() + 2 + sfm.height();
    int y = row.top() + (row.height() - blockHeight) / 2;
    p->setFont(titleFont);
    p->setPen(dimmed(current ? s.primary : s.onSurface, enabled));
    p->drawText(QRect(textLeft, y, textWidth, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                tfm.elidedText(title, Qt::ElideRight, textWidth));
    if (!subtitle.isEmpty()) {
        y += tfm.height() + 2;
        p->setFont(subFont);
        p->setPen(dimmed(s.onSurfaceVariant, enabled));
        p->drawText(QRect(textLeft, y, textWidth, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    sfm.elidedText(subtitle, Qt::ElideRight, textWidth));
    }
    p->restore();
}

}  // namespace tovalin
