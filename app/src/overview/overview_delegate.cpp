/*
 * Draws an overview cell in layers: placeholder or thumbnail, then the video badge, then the
 * selection frame. paint takes the path and video flag from the model and the image, failure and
 * length from the loader, and gets the fitted pixmap from _scaledFor, which makes it on a miss and
 * keeps it in a cost-limited cache. The cache and the counters are mutable because painting is
 * const, and paint asserts the owner thread.
 */
#include "src/overview/overview_delegate.h"

#include "src/overview/overview_model.h"
#include "src/platform/ui_thread.h"
#include "src/thumbnails/thumbnail_loader.h"
#include "src/ui/glyphs.h"

#include <QPainter>
#include <QTransform>
#include <cmath>

namespace tovalin {
namespace {

constexpr int kGap = 3;
const QColor kPlaceholder(38, 40, 44);
const QColor kSelected(120, 190, 255);

}  // namespace

QString durationText(double seconds) {
    // Rounding comes before the split into units, so 59.6 becomes 1:00 and not 0:60. A negative
    // length shows as 0:00.
    const qint64 s = std::max<qint64>(0, qint64(std::llround(seconds)));
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10,
                                                                                                    QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

OverviewDelegate::OverviewDelegate(ThumbnailLoader& loader, QObject* parent)
    : QStyledItemDelegate(parent), _loader(loader) {}

QPixmap OverviewDelegate::_scaledFor(const QImage& image, int turns, QSize box, qreal dpr) const {
    const QSize device = (QSizeF(box) * dpr).toSize();
    const ScaledKey key{image.cacheKey(), turns, device};
    if (const QPixmap* kept = _scaled.object(key)) return *kept;
    // Turning comes before fitting because a quarter turn swaps width and height, which changes
    // the size that fits the box.
    const QImage upright = turns ? image.transformed(QTransform().rotate(90 * turns)) : image;
    // A very thin picture could round to a zero side: 1000 x 1 fitted into 154 x 154 gives height
    // 0, raised to 1 here.
    const QSize shown = upright.size().scaled(device, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QPixmap pixmap = QPixmap::fromImage(
        upright.size() == shown ? upright : upright.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    ++_scaledMade;
    // The cost is counted at 4 bytes a pixel, so 154 x 154 costs 92 KiB. The minimum of 1 makes
    // tiny pictures count towards the budget too.
    const qint64 kib = std::max<qint64>(1, qint64(shown.width()) * shown.height() * 4 / 1024);
    // The cache owns this copy and may delete it, at once if it alone exceeds the budget, so the
    // local pixmap is what gets returned.
    _scaled.insert(key, new QPixmap(pixmap), qsizetype(kib));
    return pixmap;
}

// Takes the same gap off each side as paint does, so the two must change together: a cell of 160
// gives a box of 154.
QSize OverviewDelegate::pictureBox(int cell) {
    const int side = std::max(1, cell - 2 * kGap);
    return QSize(side, side);
}

QSize OverviewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(_cell, _cell); }

void OverviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    assertOwnerThread(this);
    ++_paints;
    const QRect cell = option.rect.adjusted(kGap, kGap, -kGap, -kGap);
    // Leaves before the painter is saved, so that save and restore stay paired.
    if (cell.isEmpty()) return;
    painter->save();
    const QString path = index.data(OverviewModel::PathRole).toString();
    const ThumbnailLoader::Entry* entry = path.isEmpty() ? nullptr : _loader.entry(path);
    if (!entry || entry->image.isNull()) {
        painter->fillRect(cell, kPlaceholder);
        if (entry && entry->failed) {
            const int g = std::min(cell.width(), cell.height()) / 3;
            paintGlyph(*painter, QRectF(cell.center().x() - g / 2.0, cell.center().y() - g / 2.0, g, g),
                       Glyph::brokenImage, QColor(255, 255, 255, 150));
        }
    } else {
        // Brings any count into 0..3, negative ones included: -1 becomes 3. Equal rotations then
        // share one cached picture.
        const int turns = _turns ? ((_turns(path) % 4) + 4) % 4 : 0;
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap shown = _scaledFor(entry->image, turns, cell.size(), dpr);
        // Back from device to logical pixels for centring: 308 device pixels at a ratio of 2 take
        // up 154.
        const QSize size = (QSizeF(shown.size()) / shown.devicePixelRatioF()).toSize();
        painter->drawPixmap(QRect(cell.x() + (cell.width() - size.width()) / 2,
                                  cell.y() + (cell.height() - size.height()) / 2, size.width(), size.height()),
                            shown);
    }
    if (index.data(OverviewModel::VideoRole).toBool()) {
        const int h = std::max(16, cell.height() / 7);
        QString text;
        if (entry && entry->durationSecs) text = durationText(*entry->durationSecs);
        QFont f = painter->font();
        f.setPixelSize(std::max(10, h * 3 / 4));
        painter->setFont(f);
        // The badge is a square for the play glyph, widened by the text and 6 pixels of room.
        // While the length is unknown only the square is drawn.
        const int textWidth = text.isEmpty() ? 0 : painter->fontMetrics().horizontalAdvance(text) + 6;
        const QRect badge(cell.left() + 4, cell.bottom() - 4 - h, h + textWidth, h);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 150));
        painter->drawRoundedRect(badge, 4, 4);
        paintGlyph(*painter, QRectF(badge.left(), badge.top(), h, h), Glyph::play, Qt::white);
        if (!text.isEmpty()) {
            painter->setPen(Qt::white);
            painter->drawText(badge.adjusted(h, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        }
    }
    if (option.state & QStyle::State_Selected) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(kSelected, 3));
        // The pen is 3 wide and centred on its line, so this inset puts the frame's outer edge
        // exactly on the cell's edge.
        painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
    }
    painter->restore();
}

}  // namespace tovalin
