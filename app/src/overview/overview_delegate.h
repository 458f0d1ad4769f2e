#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace tovalin {

class ThumbnailLoader;

// Paints one cell of the overview grid: the thumbnail fitted in the square
// and centred, a plain placeholder until it is ready, the pager's card glyph
// for a file that cannot be shown, a mark with the length on videos, and a
// frame around the selected cell. The view-only rotation the user gave an
// item (kept by the viewer, never in the shared cache) is applied here.
//
// Owner thread: UI.
class OverviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Clockwise quarter turns the viewer shows `path` with (0 when unset).
    using ViewTurns = std::function<int(const QString& path)>;

    OverviewDelegate(ThumbnailLoader& loader, QObject* parent = nullptr);

    void setCellSize(int size) { _cell = size; }
    void setViewTurns(ViewTurns turns) { _turns = std::move(turns); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Paints counted since the start, for the frame-time benchmark.
    quint64 paints() const { return _paints; }

private:
    ThumbnailLoader& _loader;
    ViewTurns _turns;
    int _cell = 160;
    mutable quint64 _paints = 0;
};

// "m:ss", or "h:mm:ss" from an hour on.
QString durationText(double seconds);

}  // namespace tovalin
