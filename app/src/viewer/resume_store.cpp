/*
 * Remembers one path per source key, with a sequence number that orders the entries by their last
 * change. The constructor loads them from the file, and setLastShown() updates one, trims the
 * oldest, saves all and then signals.
 */
#include "src/viewer/resume_store.h"

#include "src/platform/ui_thread.h"

#include <QJsonArray>
#include <algorithm>
#include <vector>

namespace tovalin {

ResumeStore::ResumeStore(const QString& dataFolder, QObject* parent)
    : QObject(parent), _file(dataFolder, fileName()) {
    const QJsonObject stored = _file.load();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // Each value is [path, sequence]; anything else is dropped.
        const QJsonArray pair = it.value().toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || pair.at(0).toString().isEmpty()) continue;
        const qint64 seq = qint64(pair.at(1).toDouble(0));
        _entries.insert(it.key(), Entry{pair.at(0).toString(), seq});
        // New numbers continue above the largest one loaded, so later changes rank as more recent
        // than stored ones.
        _seq = std::max(_seq, seq);
    }
}

std::optional<QString> ResumeStore::lastShown(const QString& sourceKey) const {
    assertOwnerThread(this);
    const auto it = _entries.constFind(sourceKey);
    if (it == _entries.cend()) return std::nullopt;
    return it->path;
}

void ResumeStore::setLastShown(const QString& sourceKey, const QString& path) {
    assertOwnerThread(this);
    if (path.isEmpty()) return;
    Entry& entry = _entries[sourceKey];
    // Showing the same path again writes nothing, and the entry keeps its old place in the order.
    if (entry.path == path) return;
    entry.path = path;
    entry.seq = ++_seq;
    if (_entries.size() > kMaxSources) {
        std::vector<std::pair<qint64, QString>> bySeq;
        for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) bySeq.emplace_back(it->seq, it.key());
        std::sort(bySeq.begin(), bySeq.end());
        // With 201 entries and a limit of 200, only index 0, the lowest number, is removed. The
        // entry just set has the highest number and survives.
        for (std::size_t i = 0; i + kMaxSources < bySeq.size(); ++i) _entries.remove(bySeq[i].second);
    }
    _save();
    Q_EMIT changed();
}

void ResumeStore::_save() {
    QJsonObject object;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it)
        object.insert(it.key(), QJsonArray{it->path, double(it->seq)});
    (void)_file.save(object);
}

}  // namespace tovalin
