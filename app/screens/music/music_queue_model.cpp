/*
 * Keeps a copy of the controller's queue, index and playing state and serves it to a view as rows.
 * data() reads only that copy, so rows change when refresh() runs and not when the controller
 * does. refresh() picks the smallest update that fits: a full reset, a repaint of the affected
 * rows, or nothing.
 */
#include "screens/music/music_queue_model.h"

#include "src/ui/glyphs.h"
#include "screens/music/music_row_delegate.h"
#include "src/music/queue_controller.h"

namespace tovalin {

MusicQueueModel::MusicQueueModel(QueueController& controller, QObject* parent)
    : QAbstractListModel(parent), _controller(controller) {
    refresh();
}

void MusicQueueModel::refresh() {
    MusicTracks queue = _controller.queue();
    bool same = queue.size() == _queue.size();
    // Compares ids by position, so a reordered queue counts as changed: a, b against b, a resets
    // the rows.
    for (qsizetype i = 0; same && i < queue.size(); ++i) same = queue.at(i).id == _queue.at(i).id;
    const int index = _controller.index();
    const bool playing = _controller.playing();
    if (!same) {
        beginResetModel();
        // Swapped between begin and end of the reset, so views never see new rows under the old
        // state.
        _queue = std::move(queue);
        _index = index;
        _playing = playing;
        endResetModel();
        return;
    }
    _queue = std::move(queue);
    if (index == _index && playing == _playing) return;
    const int old = _index;
    _index = index;
    _playing = playing;
    // Going from entry 2 to entry 5 repaints just those two rows, which keeps the scroll position.
    // The range checks skip an index that points at no row, such as the initial -1.
    if (old >= 0 && old < rowCount()) emit dataChanged(this->index(old), this->index(old));
    if (_index >= 0 && _index < rowCount()) emit dataChanged(this->index(_index), this->index(_index));
}

// A flat list: rows have no children, so a valid parent gives 0.
int MusicQueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_queue.size()); }

Qt::ItemFlags MusicQueueModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant MusicQueueModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const MusicTrack& t = _queue.at(index.row());
    const bool current = index.row() == _index;
    switch (role) {
    case Qt::DisplayRole: return t.title;
    case kRowKeyRole: return QStringLiteral("q:") + t.id;
    case kRowSubtitleRole:
        if (current) return _playing ? QStringLiteral("Playing") : QStringLiteral("Paused");
        // The tag line comes first; the album is used only when that line is empty.
        if (const QString line = t.tagLine(); !line.isEmpty()) return line;
        return t.album;
    case kRowLeadingGlyphRole: return int(Glyph::dragHandle);
    case kRowButtonGlyphRole: return int(Glyph::removeCircle);
    case kRowButtonTipRole: return QStringLiteral("Remove from queue");
    // The key holds the row number, so it names a position and not a track: qRemove:3 is whichever
    // entry is in row 3.
    case kRowButtonKeyRole: return QStringLiteral("qRemove:%1").arg(index.row());
    case kRowCurrentRole: return current;
    default: return {};
    }
}

}  // namespace tovalin
