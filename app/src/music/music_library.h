#pragma once

#include "src/music/music_track.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

namespace tovalin {

class KeyValueStore;
struct MusicListings;

// The music folders the user chose and the tracks found in them. The folder
// list lives in the key-value store and is read from it on every call; the
// tracks are replaced as a whole by each completed scan, which runs on a
// worker thread. Overlapping rescans all run to the end; only the latest one
// (by scanGeneration) lands, so `scanning` stays set until it does.
//
// Owned by the UI thread; emits changed() synchronously after each change.
class MusicLibrary : public QObject {
    Q_OBJECT
public:
    static constexpr auto kFoldersKey = "tvlp.music.folders.v1";

    // `indexPath` is the music tag index the scans keep (music_tagging.h);
    // empty: tags are read afresh by every scan.
    explicit MusicLibrary(KeyValueStore& store, QString indexPath = {}, QObject* parent = nullptr);

    QStringList folders() const;
    const MusicTracks& tracks() const { return _tracks; }
    bool scanning() const { return _scanning; }
    bool loaded() const { return _loaded; }
    int scanGeneration() const { return _scanGeneration; }
    // The operation of the most recent rescan(), so that a caller can wait for
    // a scan already running; none before the first.
    std::optional<QFuture<void>> lastRescan() const { return _lastRescan; }

    // Completes after the rescan it triggers, or at once when a folder of the
    // same comparison form is already listed.
    QFuture<void> addFolder(const QString& path);
    // Removes entries exactly equal to `path`; always rescans.
    QFuture<void> removeFolder(const QString& path);
    QFuture<void> rescan();

    // Backslashes read as "/", lower-cased; a trailing separator stays.
    static QString comparisonForm(const QString& path);

signals:
    void changed();

private:
    KeyValueStore& _store;
    QString _indexPath;
    MusicTracks _tracks;
    // What the scan that gave _tracks listed: the next scan takes unchanged
    // folders from it.
    std::shared_ptr<const MusicListings> _listings;
    bool _scanning = false;
    bool _loaded = false;
    int _scanGeneration = 0;
    std::optional<QFuture<void>> _lastRescan;
};

}  // namespace tovalin
