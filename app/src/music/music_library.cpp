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
    auto* watcher = new QFutureWatcher<MusicTracks>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, promise, generation] {
        if (_scanGeneration == generation) {
            _tracks = watcher->result();
            _scanning = false;
            _loaded = true;
            emit changed();
        }
        watcher->deleteLater();
        promise->finish();
    });
    // The tracks of the last scan go along (shared, not copied): a rescan
    // takes the tags of the files that did not change from them.
    watcher->setFuture(
        scanMusicFolders(folders(), _indexPath, _loaded ? std::optional<MusicTracks>(_tracks) : std::nullopt));
    _lastRescan = promise->future();
    return *_lastRescan;
}

}  // namespace tovalin
