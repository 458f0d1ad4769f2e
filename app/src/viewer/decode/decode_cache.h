#pragma once

#include "src/viewer/decode/decode_result.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace tovalin {

// The last decodes by key, finished or still running, so that a page built
// again (or revisited soon) shows its picture without decoding it twice.
//
// Entries are kept in recency order. `get` makes its key the most recent and
// then evicts the least recent entries beyond the capacity; an evicted
// decode keeps running for whoever already holds it. Two requests for one
// key share one decode. A decode that fails leaves the cache, so the next
// request starts afresh; the caller still sees the failure.
//
// The futures handed out may be watched by several QFutureWatchers; do not
// attach continuations to them (a QFuture holds only one).
// UI thread only.
class DecodeCache : public QObject {
    Q_OBJECT
public:
    using Start = std::function<QFuture<Decoded>()>;

    explicit DecodeCache(int capacity = 6, QObject* parent = nullptr);

    // The pending or finished decode under `key`, starting it with `start`
    // when there is none.
    QFuture<Decoded> get(const QString& key, const Start& start);

    // Keys from least to most recently requested.
    QStringList keys() const;
    bool contains(const QString& key) const;
    int capacity() const { return _capacity; }

private:
    struct Entry {
        QString key;
        QFuture<Decoded> future;
        quint64 id;
    };
    void _watchForFailure(const QFuture<Decoded>& future, quint64 id);

    int _capacity;
    quint64 _nextId = 1;
    std::vector<Entry> _entries;  // least recent first; a handful, so searched linearly
};

// The program's cache, created on first use on the UI thread.
DecodeCache& decodeCache();

}  // namespace tovalin
