/*
 * Scans a folder tree into the media index and then reads the dates of its files. A Scan first
 * notes the ids already in the index, walks the folders depth first, marks the files it meets
 * again and writes only new or changed rows, in batches. After a complete walk it deletes the ids
 * left unmarked and starts the date pass. The counters in _stats are shared by these steps and go
 * out with the scan's events. The stop flag is polled between folders, at each flush and between
 * date reads.
 */
#include "src/folder_scanner.h"

#include "src/folder_reader.h"
#include "src/formats.h"
#include "src/media_db.h"
#include "src/meta/date_taken.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

namespace tovalin {
namespace {

constexpr std::size_t kBatchRows = 400;
constexpr qint64 kBatchMs = 250;
constexpr int kMetaRows = 200;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. A
// name that fails cannot be turned into a path that opens the same file.
bool isValidUtf8(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        // lo and hi bound the second byte only; the later ones take the full 80 to BF. The
        // narrowed bounds reject E0 80 80 (overlong), ED A0 80 (a surrogate, U+D800) and F4 90 80
        // 80 (U+110000).
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Covers stray continuation bytes, C0 and C1, which could only start overlong forms,
            // and F5 upward.
            return false;
        }
        // A sequence cut off by the end of the name fails here, before the bytes after it are
        // read.
        if (n - i < len) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (int k = 2; k < len; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += len;
    }
    return true;
}

bool hasDateReader(const std::optional<QString>& fmt) {
    return fmt && (exifFormatIds().contains(*fmt) || movieFormatIds().contains(*fmt));
}

struct Folder {
    QString path;
    QByteArray native;
};

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Trailing separators are cut so that _rootLen fits every path below: "/photos//" becomes
// "/photos", while "/" stays as it is.
QString absoluteRoot(const QString& root) {
    QString abs = QDir::isAbsolutePath(root) ? root : QDir::current().absoluteFilePath(root);
    while (abs.size() > 1 && (abs.endsWith(QLatin1Char('/')) || abs.endsWith(QLatin1Char('\\')))) abs.chop(1);
    return abs;
}

class Scan {
public:
    Scan(MediaDb& db, const ScanSend& send, const std::atomic<bool>& stop)
        : _db(db), _send(send), _stop(stop), _start(std::chrono::steady_clock::now()) {}

    DbResult<ScanStats> run(const QString& root) {
        auto gen = _db.nextGeneration();
        if (!gen) return gen.error();
        _gen = *gen;
        // Taken before the walk, so rows the walk adds are not in the list and cannot be counted
        // as gone.
        auto known = _db.allIds();
        if (!known) return known.error();
        _known = std::move(*known);
        _seen.assign(_known.size(), false);
        const QString abs = absoluteRoot(root);
        _rootLen = abs.size();
        _lastFlush = ms();

        if (auto r = walk(abs); !r) return r.error();
        // A cancelled walk must leave before the deletion below: files it never reached are still
        // unmarked and would be taken for gone.
        if (_stats.cancelled) return _stats;
        if (auto r = flush(); !r) return r.error();
        if (_stats.cancelled) return _stats;
        _stats.walkMs = ms();
        // An unreadable root finds nothing, and deleting on that basis would empty the index, so
        // both the deletion and the date pass are skipped.
        if (_stats.rootUnreadable) {
            send("walkDone");
            return _stats;
        }
        // The walk read every folder it reached: what it did not find again
        // is gone (or out of reach, as a fresh scan would not list it either).
        std::vector<qint64> gone;
        for (std::size_t i = 0; i < _known.size(); ++i)
            if (!_seen[i]) gone.push_back(_known[i]);
        auto removed = _db.deleteIds(gone, _gen);
        if (!removed) return removed.error();
        _stats.removed = static_cast<int>(*removed);
        send("walkDone");
        if (auto r = datePass(); !r) return r.error();
        return _stats;
    }

private:
    qint64 ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - _start)
            .count();
    }

    // Latches the flag into _stats.cancelled, which callers test after a step that returned
    // without an error. Relaxed order is enough, since no other data is handed over through the
    // flag.
    bool stopped() {
        if (_stop.load(std::memory_order_relaxed)) _stats.cancelled = true;
        return _stats.cancelled;
    }

    void send(const char* type) {
        QVariantMap event = _stats.toMap();
        event.insert(QStringLiteral("type"), QString::fromLatin1(type));
        _send(event);
    }

    // The binary search needs _known in ascending order. An id that is not in the list is ignored.
    void markSeen(qint64 id) {
        const auto it = std::lower_bound(_known.begin(), _known.end(), id);
        if (it != _known.end() && *it == id) _seen[std::size_t(it - _known.begin())] = true;
    }

    // Only new and changed rows are written; a batch of files found
    // unchanged writes nothing, but still counts as a batch for the events.
    DbStatus flush() {
        // A cancelled flush returns success with nothing written, so callers look at
        // _stats.cancelled before going on.
        if (stopped()) return std::monostate{};
        if (auto r = _db.upsertBatch(_pending, _gen); !r) return r;
        _pending.clear();
        _inBatch = 0;
        _lastFlush = ms();
        send("progress");
        return std::monostate{};
    }

    DbStatus walk(const QString& root) {
        std::vector<Folder> stack{Folder{root, QFile::encodeName(root)}};
        while (!stack.empty()) {
            if (stopped()) return std::monostate{};
            Folder f = std::move(stack.back());
            stack.pop_back();
            ++_stats.dirs;
            if (auto r = visit(f, stack); !r) return r;
        }
        return std::monostate{};
    }

    DbStatus visit(const Folder& f, std::vector<Folder>& stack) {
        const bool isRoot = f.path.size() == _rootLen;
        auto reader = FolderReader::open(f.native);
        // A folder reached again through a link is not listed twice, so a
        // link back to an ancestor cannot make the walk loop.
        if (reader && !_visited.insert({reader->id().device, reader->id().inode}).second) return std::monostate{};
        // Stays empty when the open failed or the listing broke off; both count as one folder
        // error and add no files.
        std::optional<std::vector<FolderReader::Entry>> entries;
        if (reader) entries = reader->list();
        if (!entries) {
            ++_stats.dirErrors;
            if (isRoot) _stats.rootUnreadable = true;
            return std::monostate{};
        }

        struct Named {
            QString name;
            // Points into entries, which therefore must not change while named is in use.
            const FolderReader::Entry* entry;
        };
        std::vector<Named> named;
        named.reserve(entries->size());
        for (const auto& e : *entries) {
            if (!isValidUtf8(e.name)) {
                ++_stats.skipped;
                continue;
            }
            named.push_back(Named{QString::fromUtf8(e.name), &e});
        }
        // Ordinal order of the full paths; they share the folder's prefix.
        std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.name < b.name; });

        // The relative path and the indexed rows are filled at the first supported file, so
        // folders without media cost no index query.
        std::optional<QString> folderRel;
        QByteArray folderUtf8;
        std::optional<QHash<QByteArray, MediaDb::IndexedFile>> indexed;
        std::vector<Folder> kept;
        for (const Named& n : named) {
            EntryType type = n.entry->type;
            std::optional<FileStat> st;
            // The listing can't say what a link leads to, and some file systems give no type at
            // all, so these are settled by a stat that follows links.
            if (type == EntryType::link || type == EntryType::unknown) {
                st = reader->stat(n.entry->name);
                if (!st) continue;  // a broken link: nothing to count
                type = st->folder ? EntryType::folder : st->regular ? EntryType::file : EntryType::other;
            }
            if (type == EntryType::folder) {
                // Folders whose name begins with a dot are not entered; files with such names go
                // on to detect() like the others.
                if (!n.name.startsWith(QLatin1Char('.')))
                    kept.push_back(Folder{joined(f.path, n.name), joined(f.native, n.entry->name)});
                continue;
            }
            if (type == EntryType::other) {
                // FIFOs, sockets and devices are never opened, whatever their name.
                ++_stats.skipped;
                continue;
            }
            const std::optional<Detected> det = detect(n.name);
            if (!det) {
                ++_stats.skipped;
                continue;
            }
            // A link or an unknown entry already has its stat from above; other files get theirs
            // only now, after the name passed.
            if (!st) st = reader->stat(n.entry->name);
            if (!st || !st->regular) {
                ++_stats.skipped;  // gone since the listing, or replaced
                continue;
            }
            if (!folderRel) folderRel = relative(f.path);
            if (!indexed) {
                auto rows = _db.filesInFolder(*folderRel);
                if (!rows) return rows.error();
                indexed = std::move(*rows);
            }
            bool unchanged = false;
            if (auto it = indexed->constFind(n.entry->name); it != indexed->cend()) {
                // Marked before the comparison: a changed file is still present, and its row must
                // survive the deletion.
                markSeen(it->id);
                // Compared in UTF-8 without building the row: most files of
                // a rescan are unchanged.
                if (folderUtf8.isNull()) folderUtf8 = f.path.toUtf8();
                _pathUtf8.truncate(0);
                _pathUtf8.append(folderUtf8);
                if (!folderUtf8.endsWith('/')) _pathUtf8.append('/');
                _pathUtf8.append(n.entry->name);
                MediaDb::nameKeyUtf8(n.entry->name, _keyUtf8);
                const QByteArray ext = det->ext.toUtf8();
                const QByteArray fmt = det->info ? det->info->id.toUtf8() : QByteArray();
                unchanged = it->matches(st->size, st->mtimeMs, st->ctimeMs, false, static_cast<int>(det->kind),
                                        _pathUtf8, _keyUtf8, ext,
                                        det->info ? std::optional<QByteArrayView>(fmt) : std::nullopt);
            }
            if (!unchanged)
                _pending.push_back(MediaRow{joined(f.path, n.name), n.name, *folderRel, det->ext, det->kind,
                                            det->info ? std::optional<QString>(det->info->id) : std::nullopt,
                                            st->size, st->mtimeMs, st->ctimeMs, false});
            ++_inBatch;
            ++_stats.found;
            // The first file is flushed alone, so its row is in the index when "first" goes out;
            // later ones wait for 400 files or for more than 250 ms since the last flush. The time
            // is looked at only when a file is found.
            if (!_stats.firstItemMs) {
                _stats.firstItemMs = ms();
                if (auto r = flush(); !r) return r;
                if (_stats.cancelled) return std::monostate{};
                send("first");
            } else if (_inBatch >= kBatchRows || ms() - _lastFlush > kBatchMs) {
                if (auto r = flush(); !r) return r;
                if (_stats.cancelled) return std::monostate{};
            }
        }
        // Pushed in reverse because the stack takes from its end: with a and b kept, b goes on
        // first and a is visited next, its whole subtree before b.
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) stack.push_back(std::move(*it));
        return std::monostate{};
    }

    QString relative(const QString& folderPath) const {
        // With root "/photos" (length 7), "/photos/a/b" leaves "/a/b" and becomes "a/b"; the root
        // itself gives an empty string. For root "/" the cut already takes the slash.
        QString rel = folderPath.mid(_rootLen);
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
        qsizetype lead = 0;
        while (lead < rel.size() && rel.at(lead) == QLatin1Char('/')) ++lead;
        return rel.mid(lead);
    }

    DbStatus datePass() {
        const qint64 start = ms();
        for (;;) {
            if (stopped()) return std::monostate{};
            auto rows = _db.pendingMeta(kMetaRows);
            if (!rows) return rows.error();
            if (rows->empty()) break;
            std::vector<MediaDb::TakenPair> collected;
            collected.reserve(rows->size());
            for (const auto& r : *rows) {
                // A stop here drops the dates collected so far in this batch, since they are
                // written only once the batch is complete.
                if (stopped()) return std::monostate{};
                std::optional<qint64> taken;
                if (hasDateReader(r.fmt)) taken = readDateTaken(r.path, *r.fmt);
                if (taken) ++_stats.metaFilled;
                // Rows without a date go into the write as well. The loop ends only when no row is
                // pending, so each one has to be settled.
                collected.emplace_back(r.id, taken);
            }
            if (auto r = _db.setTakenBatch(collected); !r) return r;
            send("meta");
        }
        _stats.metaMs = ms() - start;
        send("metaDone");
        return std::monostate{};
    }

    MediaDb& _db;
    const ScanSend& _send;
    const std::atomic<bool>& _stop;
    const std::chrono::steady_clock::time_point _start;
    ScanStats _stats;
    qint64 _gen = 0;
    qsizetype _rootLen = 0;
    qint64 _lastFlush = 0;
    std::vector<MediaRow> _pending;  // new and changed rows of the batch
    QByteArray _pathUtf8, _keyUtf8;  // scratch of the rescan's comparison, reused from file to file
    std::size_t _inBatch = 0;        // files found since the last batch, unchanged ones included
    std::vector<qint64> _known;      // the index's ids when the scan began, ascending
    std::vector<bool> _seen;         // per _known: found again by this walk
    // Device and inode together, since an inode number is unique only within its device.
    std::set<std::pair<quint64, quint64>> _visited;
};

}  // namespace

// firstItemMs becomes an empty value when no file was found, which keeps it apart from a find at 0
// ms.
QVariantMap ScanStats::toMap() const {
    return QVariantMap{
        {QStringLiteral("found"), found},
        {QStringLiteral("skipped"), skipped},
        {QStringLiteral("dirs"), dirs},
        {QStringLiteral("dirErrors"), dirErrors},
        {QStringLiteral("removed"), removed},
        {QStringLiteral("rootUnreadable"), rootUnreadable},
        {QStringLiteral("firstItemMs"), firstItemMs ? QVariant(*firstItemMs) : QVariant()},
        {QStringLiteral("walkMs"), walkMs},
        {QStringLiteral("metaMs"), metaMs},
        {QStringLiteral("metaFilled"), metaFilled},
    };
}

DbResult<ScanStats> runScan(const QString& dbPath, const QString& root, const ScanSend& send,
                            const std::atomic<bool>& stop) {
    auto db = MediaDb::open(dbPath);
    if (!db) return db.error();
    Scan scan(*db, send, stop);
    auto stats = scan.run(root);
    db->close();
    return stats;
}

void scanWorkerMain(const QString& dbPath, const QString& root, const ScanSend& send, const std::atomic<bool>& stop) {
    auto stats = runScan(dbPath, root, send, stop);
    // Neither a finished nor a cancelled scan sends anything more here; an error after the stop
    // flag was set stays silent too.
    if (stats || stop.load()) return;
    send(QVariantMap{
        {QStringLiteral("type"), QStringLiteral("error")},
        {QStringLiteral("error"), stats.error().message},
        // No stack traces in C++: where it failed stands in for one.
        {QStringLiteral("stack"), stats.error().context},
    });
}

}  // namespace tovalin
