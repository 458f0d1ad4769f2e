#pragma once

#include "src/music/music_track.h"

#include <QAbstractListModel>
#include <QStringList>

namespace tovalin {

class QueueController;

// The play queue as list rows: title, "Playing"/"Paused" under the current
// entry and the album under the others, a remove button per row.
// Owner thread: UI.
class MusicQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MusicQueueModel(QueueController& controller, QObject* parent = nullptr);

    // Reads the controller again; resets the rows only when the queue itself
    // changed.
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const MusicTrack& trackAt(int row) const { return _queue.at(row); }

private:
    QueueController& _controller;
    MusicTracks _queue;
    int _index = -1;
    bool _playing = false;
};

}  // namespace tovalin
