/*
 * Keeps decode futures in a vector whose order is their recency: a request puts its entry at the
 * back, and eviction takes from the front. Each newly started decode is also watched, and its
 * entry is dropped if it ends without a full result.
 */
#include "src/viewer/decode/decode_cache.h"
#include "src/platform/ui_thread.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <algorithm>

namespace tovalin {

// At least 1, so that the entry just requested survives the eviction in get.
DecodeCache::DecodeCache(int capacity, QObject* parent) : QObject(parent), _capacity(std::max(1, capacity)) {}

QFuture<Decoded> DecodeCache::get(const QString& key, const Start& start) {
    assertOwnerThread(this);
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.key == key; });
    Entry entry;
    if (it != _entries.end()) {
        // A hit is taken out and added again at the back: with a, b, c held, asking for a leaves
        // b, c, a.
        entry = std::move(*it);
        _entries.erase(it);
    } else {
        entry = Entry{key, start(), _nextId++};
        _watchForFailure(entry.future, entry.id);
    }
    _entries.push_back(entry);
    while (int(_entries.size()) > _capacity) _entries.erase(_entries.begin());
    return entry.future;
}

void DecodeCache::_watchForFailure(const QFuture<Decoded>& future, quint64 id) {
    watchOnUi(future, this, [this, id](const QFuture<Decoded>& f) {
        if (fullResult(f)) return;
        // Only the entry of this very decode: the key may hold a newer one.
        auto it = std::find_if(_entries.begin(), _entries.end(), [id](const Entry& e) { return e.id == id; });
        // The entry may have been evicted before its decode ended.
        if (it != _entries.end()) _entries.erase(it);
    });
}

QStringList DecodeCache::keys() const {
    QStringList out;
    for (const Entry& e : _entries) out << e.key;
    return out;
}

bool DecodeCache::contains(const QString& key) const {
    return std::any_of(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.key == key; });
}

DecodeCache& decodeCache() {
    static DecodeCache* cache = new DecodeCache(6, QCoreApplication::instance());
    return *cache;
}

}  // namespace tovalin
