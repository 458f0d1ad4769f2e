#include "src/music/music_library.h"

#include "src/music/music_scan.h"
#include "src/platform/key_value_store.h"
#include "src/platform/ui_thread.h"

#include <QFutureWatcher>
#include <QPromise>
#include <memory>

namespace tovalin {

MusicLibrary::MusicLibrary(KeyValueStore& store, QString indexPath, QObject* parent)
    : QObject(parent), _store(store), _indexPath(std::move(indexPath)) {}

QStringList MusicLibrary::folders() const {
    return _store.getStringList(QString::fromLatin1(kFoldersKey)).value_or(QStringList());
}

QString MusicLibrary::comparisonForm(const QString& path) {
    QString form = path;
    form.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return form.toLower();
}

QFuture<void> MusicLibrary::addFolder(const QString& path) {
    assertOwnerThread(this);
    QStringList list = folders();
    const QString form = comparisonForm(path);
    for (const QString& entry : list) {
        if (comparisonForm(entry) == form) return QtFuture::makeReadyFuture();
    }
    list.append(path);
    _store.setStringList(QString::fromLatin1(kFoldersKey), list);
    return rescan();
}

QFuture<void> MusicLibrary::removeFolder(const QString& path) {
    assertOwnerThread(this);
    QStringList list = folders();
    list.removeAll(path);
    _store.setStringList(QString::fromLatin1(kFoldersKey), list);
    return rescan();
}

QFuture<void> MusicLibrary::rescan() {
    assertOwnerThread(this);
    const int generation = ++_scanGeneration;
    _scanning = true;
    emit changed();

    // The watcher is our child, so a result that arrives after the library is
    // gone goes nowhere; the promise then finishes as cancelled.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* watcher = new QFutureWatcher<MusicScan>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, promise, generation] {
        if (_scanGeneration == generation) {
            MusicScan scan = watcher->result();
            // An unchanged library gives back the very list it had: the
            // lists that share it see that nothing changed.
            _tracks = std::move(scan.tracks);
            _listings = std::move(scan.listings);
            _scanning = false;
            _loaded = true;
            emit changed();
        }
        watcher->deleteLater();
        promise->finish();
    });
    // The last scan goes along (shared, not copied): a rescan takes the
    // folders and files that did not change from it, tags included.
    watcher->setFuture(scanMusicFolders(folders(), _indexPath,
                                        _loaded ? std::optional<MusicScan>(MusicScan{_tracks, _listings, {}})
                                                : std::nullopt));
    _lastRescan = promise->future();
    return *_lastRescan;
}

}  // namespace tovalin
