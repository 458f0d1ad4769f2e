/*
 * Remembers quarter turns in a hash keyed by file version, with a set of bare paths derived from
 * its keys for quick lookups. The constructor fills both from disk; after that every question is
 * answered from memory. rotate() goes through setQuarterTurns(), which updates the hash, rebuilds
 * the set, writes the whole store and then signals.
 */
#include "src/viewer/view_rotation_store.h"

#include "src/platform/ui_thread.h"

#include <QJsonValue>

namespace tovalin {

ViewRotationStore::ViewRotationStore(const QString& dataFolder, QObject* parent)
    : QObject(parent), _file(dataFolder, fileName()) {
    const QJsonObject stored = _file.load();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // Anything but a turn of 1..3 is dropped rather than trusted.
        const int turns = it.value().toInt(0);
        // toInt(0) gives 0 for text or a fraction such as 1.5, so those fail this range test too.
        if (turns >= 1 && turns <= 3) _turns.insert(it.key(), turns);
    }
    _index();
}

// Rebuilt as a whole because several versions of a file can share one path: removing the turn of
// one version must not drop the path while another still has a turn.
void ViewRotationStore::_index() {
    _paths.clear();
    for (auto it = _turns.cbegin(); it != _turns.cend(); ++it) {
        // The key is "size|mtime|path": the path is what follows the second separator.
        const QString& key = it.key();
        const qsizetype first = key.indexOf(QLatin1Char('|'));
        const qsizetype second = first < 0 ? -1 : key.indexOf(QLatin1Char('|'), first + 1);
        // A path may hold the separator itself: "2048|1700|a|b.jpg" gives "a|b.jpg".
        if (second >= 0) _paths.insert(key.mid(second + 1));
    }
}

bool ViewRotationStore::mayHaveTurn(const QString& path) const {
    assertOwnerThread(this);
    return _paths.contains(path);
}

QString ViewRotationStore::_key(const QString& path, qint64 size, qint64 mtime) {
    // Size and time first: they cannot contain the separator, the path can.
    return QString::number(size) + QLatin1Char('|') + QString::number(mtime) + QLatin1Char('|') + path;
}

int ViewRotationStore::quarterTurns(const QString& path, qint64 size, qint64 mtime) const {
    assertOwnerThread(this);
    return _turns.value(_key(path, size, mtime), 0);
}

void ViewRotationStore::setQuarterTurns(const QString& path, qint64 size, qint64 mtime, int turns) {
    assertOwnerThread(this);
    // C++ keeps the sign in %, hence the added 4: -1 becomes 3 and 5 becomes 1.
    turns = ((turns % 4) + 4) % 4;
    const QString key = _key(path, size, mtime);
    // An unknown key reads as 0, so clearing a turn that was never set neither writes the file nor
    // signals.
    if (_turns.value(key, 0) == turns) return;
    if (turns == 0)
        _turns.remove(key);
    else
        _turns.insert(key, turns);
    QJsonObject object;
    for (auto it = _turns.cbegin(); it != _turns.cend(); ++it) object.insert(it.key(), it.value());
    // Done before changed(), so a listener that calls mayHaveTurn() gets the new answer. A failed
    // save is not passed on: the turn still holds until the program ends.
    _index();
    (void)_file.save(object);
    Q_EMIT changed();
}

int ViewRotationStore::rotate(const QString& path, qint64 size, qint64 mtime, int delta) {
    const int turns = (((quarterTurns(path, size, mtime) + delta) % 4) + 4) % 4;
    setQuarterTurns(path, size, mtime, turns);
    return turns;
}

}  // namespace tovalin
