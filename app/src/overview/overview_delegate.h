#pragma once

#include <QCache>
#include <QPixmap>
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
// A cell's picture is scaled (and turned) once and kept: smooth-scaling
// every visible thumbnail on every frame cost more than a frame while
// scrolling. What is kept is keyed by the thumbnail image itself (its cache
// key), the turns and the size in device pixels, so a thumbnail the loader
// replaces, a new turn or a new cell size is never shown from an old copy.
//
// Owner thread: UI.
class OverviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Clockwise quarter turns the viewer shows `path` with (0 when unset).
    using ViewTurns = std::function<int(const QString& path)>;

    OverviewDelegate(ThumbnailLoader& loader, QObject* parent = nullptr);

    void setCellSize(int size) { _cell = size; }
    // The square a cell of `cell` pixels shows its picture in.
    static QSize pictureBox(int cell);
    void setViewTurns(ViewTurns turns) { _turns = std::move(turns); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Paints counted since the start, for the frame-time benchmark.
    quint64 paints() const { return _paints; }
    // Scaled pictures made since the start (a paint that found none kept).
    quint64 scaledMade() const { return _scaledMade; }

    // What the kept scaled pictures may take, in KiB of decoded pixels: about
    // three screens of 1920 x 1080.
    static constexpr int kScaledBudgetKiB = 24 * 1024;

private:
    struct ScaledKey {
        qint64 image = 0;
        int turns = 0;
        QSize size;
        bool operator==(const ScaledKey&) const = default;
    };
    friend size_t qHash(const ScaledKey& key, size_t seed) noexcept {
        return qHashMulti(seed, key.image, key.turns, key.size.width(), key.size.height());
    }
    QPixmap _scaledFor(const QImage& image, int turns, QSize box, qreal dpr) const;

    ThumbnailLoader& _loader;
    ViewTurns _turns;
    int _cell = 160;
    mutable quint64 _paints = 0;
    mutable quint64 _scaledMade = 0;
    mutable QCache<ScaledKey, QPixmap> _scaled{kScaledBudgetKiB};
};

// "m:ss", or "h:mm:ss" from an hour on.
QString durationText(double seconds);

}  // namespace tovalin
