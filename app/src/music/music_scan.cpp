#include "src/music/music_scan.h"

#include "src/music/music_directory.h"
#include "src/music/music_scan_names.h"
#include "src/music/music_tagging.h"
#include "src/sort_spec.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringBuilder>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <span>
#include <unordered_set>
#include <vector>

namespace tovalin {

using namespace scan_names;

const QStringList& musicExtensions() {
    static const QStringList list = [] {
        QStringList l;
        for (const char* e : kExtensions) l << QString::fromLatin1(e);
        return l;
    }();
    return list;
}

// One folder as a scan listed it.
struct MusicFolderListing {
    QString relDir;         // the directory part of its tracks' relative paths
    QByteArray names;       // its music files' names, each ended by a zero byte, in listing order
    QList<qint64> stamps;   // each file's length and modification time, in the same order
    qsizetype first = -1;   // its tracks in that scan's result: [first, first + count); -1: not one run
    qsizetype count = 0;
};

struct MusicListings {
    QHash<QString, MusicFolderListing> byPath;  // by the folder's path as walked
};

namespace {

const QChar kSep = QDir::separator();

bool endsWithSeparator(const QString& path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(kSep);
}

struct FolderIdHash {
    std::size_t operator()(const MusicDirectory::Identity& id) const noexcept {
        return std::size_t(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

struct PendingDir {
    QString path;       // as the listing produced it
    QByteArray native;  // the same, in the file system's bytes
    QString rel;        // relative to the music folder; empty at its top
};

// The walk first lists a directory whole (names, lengths, times) into one
// reused buffer. When the previous scan listed the same there, the directory
// takes that scan's tracks; otherwise its tracks are built, with the order of
// their file names. At the end the directories are put in order and every
// track is moved (or copied from the previous scan) once, straight to its
// place in the result, which is sized up front. A track is large (a dozen
// strings): each move of one costs.
class Walk {
public:
    explicit Walk(const MusicScan* previous) : _previous(previous) {
        if (previous && previous->listings) _before = &previous->listings->byPath;
    }

    void addFolder(const QString& folder) {
        const QString rootName = rootNameOf(folder);
        std::vector<PendingDir> stack;
        stack.push_back({folder, QFile::encodeName(folder), QString()});
        while (!stack.empty()) {
            PendingDir dir = std::move(stack.back());
            stack.pop_back();
            listDirectory(dir, rootName, stack);
        }
    }

    // By the natural key of the directory part of relativePath, then of the
    // file name. Directories whose parts share a key (two music folders of
    // one name, names differing in case) interleave by file name.
    MusicScan finish() {
        std::vector<std::size_t> dirs(_dirs.size());
        std::iota(dirs.begin(), dirs.end(), std::size_t(0));
        std::stable_sort(dirs.begin(), dirs.end(),
                         [this](std::size_t a, std::size_t b) { return _dirs[a].dirKey < _dirs[b].dirKey; });
        MusicScan scan;
        if (_previous && unchangedWhole(dirs)) {
            // Every directory as before, in the same places: the previous
            // list is the result, shared rather than copied.
            scan.tracks = _previous->tracks;
            if (!scan.tracks.isEmpty()) scan.carried.push_back({0, 0, scan.tracks.size()});
        } else {
            scan.tracks = lay(dirs, scan.carried);
        }
        auto listings = std::make_shared<MusicListings>();
        listings->byPath.reserve(qsizetype(_listings.size()));
        for (auto& [path, listing] : _listings) listings->byPath.insert(path, std::move(listing));
        scan.listings = std::move(listings);
        _dirs.clear();
        _listings.clear();
        return scan;
    }

private:
    // One listed directory's tracks: its own, in listing order, or a run of
    // the previous scan's, already in order.
    struct Dir {
        QString dirKey;  // natural key of the directory part of relativePath
        std::vector<MusicTrack> tracks;
        std::vector<QString> keys;  // natural keys of the file names
        std::vector<int> order;     // of tracks, by key
        qsizetype carriedFrom = -1;
        qsizetype carriedCount = 0;
        std::size_t listing = 0;  // in _listings

        bool carried() const { return carriedFrom >= 0; }
    };

    std::span<const MusicTrack> tracksOf(const Dir& d) const {
        if (d.carried()) return {_previous->tracks.constData() + d.carriedFrom, std::size_t(d.carriedCount)};
        return d.tracks;
    }

    bool unchangedWhole(const std::vector<std::size_t>& dirs) const {
        qsizetype next = 0;
        for (std::size_t r = 0; r < dirs.size(); ++r) {
            const Dir& d = _dirs[dirs[r]];
            if (!d.carried() || d.carriedFrom != next) return false;
            if (r + 1 < dirs.size() && _dirs[dirs[r + 1]].dirKey == d.dirKey) return false;
            next += d.carriedCount;
        }
        return next == _previous->tracks.size();
    }

    MusicTracks lay(const std::vector<std::size_t>& dirs, std::vector<CarriedRun>& carried) {
        qsizetype total = 0;
        for (const Dir& d : _dirs) total += d.carried() ? d.carriedCount : qsizetype(d.tracks.size());
        MusicTracks out;
        out.reserve(total);
        for (std::size_t r = 0; r < dirs.size();) {
            std::size_t e = r + 1;
            while (e < dirs.size() && _dirs[dirs[e]].dirKey == _dirs[dirs[r]].dirKey) ++e;
            if (e - r == 1) {
                Dir& d = _dirs[dirs[r]];
                MusicFolderListing& listing = _listings[d.listing].second;
                listing.first = out.size();
                if (d.carried()) {
                    CarriedRun run{out.size(), d.carriedFrom, d.carriedCount};
                    if (!carried.empty() && carried.back().at + carried.back().count == run.at &&
                        carried.back().from + carried.back().count == run.from)
                        carried.back().count += run.count;
                    else
                        carried.push_back(run);
                    for (const MusicTrack& t : tracksOf(d)) out.append(t);
                } else {
                    for (const int i : d.order) out.append(std::move(d.tracks[std::size_t(i)]));
                }
                listing.count = out.size() - listing.first;
            } else {
                // Directories with one key sort together by file name.
                std::vector<std::pair<QString, MusicTrack>> keyed;
                for (std::size_t k = r; k < e; ++k) {
                    Dir& d = _dirs[dirs[k]];
                    _listings[d.listing].second.first = -1;
                    if (d.carried()) {
                        for (const MusicTrack& t : tracksOf(d))
                            keyed.emplace_back(nameKey(t.relativePath.mid(t.relativePath.lastIndexOf(kSep) + 1)), t);
                        continue;
                    }
                    for (const int i : d.order)
                        keyed.emplace_back(std::move(d.keys[std::size_t(i)]), std::move(d.tracks[std::size_t(i)]));
                }
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (auto& [key, track] : keyed) out.append(std::move(track));
            }
            r = e;
        }
        return out;
    }

    void listDirectory(const PendingDir& dir, const QString& rootName, std::vector<PendingDir>& stack) {
        const auto reader = MusicDirectory::open(dir.native.constData());
        if (!reader) return;  // gone, or cannot be listed: skip it and its subtree
        if (!_visited.insert(reader->identity()).second) return;

        const QString prefix = endsWithSeparator(dir.path) ? dir.path : dir.path + kSep;
        const QByteArray nativePrefix = dir.native.endsWith('/') ? dir.native : dir.native + '/';
        const std::size_t stackBefore = stack.size();
        _names.resize(0);
        _stamps.resize(0);

        MusicDirectory::Entry entry;
        while (reader->next(entry)) {
            if (entry.name[0] == '.') continue;
            std::optional<MusicDirectory::Status> status;
            MusicDirectory::Kind kind = entry.kind;
            if (kind == MusicDirectory::Kind::unknown) {
                status = reader->status(entry.name);
                if (!status) continue;  // a dangling link is neither file nor folder
                kind = status->kind;
            }
            if (kind == MusicDirectory::Kind::directory) {
                const QString name = QFile::decodeName(entry.name);
                stack.push_back({prefix % name, nativePrefix + entry.name,
                                 dir.rel.isEmpty() ? name : QString(dir.rel % kSep % name)});
                continue;
            }
            if (kind != MusicDirectory::Kind::file || !hasMusicExtension(entry.name)) continue;
            if (!status) status = reader->status(entry.name);
            _names.append(entry.name, qsizetype(std::strlen(entry.name)) + 1);
            _stamps.append(status ? status->size : -1);
            _stamps.append(status ? status->mtimeMs : 0);
        }
        if (reader->failed()) {
            // A listing that breaks off counts as one that failed: nothing of
            // this directory or below it is taken.
            stack.resize(stackBefore);
            return;
        }
        if (_names.isEmpty()) return;

        const QString relDirPart = dir.rel.isEmpty() ? rootName : rootName + kSep + dir.rel;
        const QString prefixKey = duplicateKey(prefix);
        // Files of one directory can only repeat a key among themselves, unless
        // another directory has the same key (another spelling of it), or a name
        // holds a backslash and so reads as a path: then keys are compared as text.
        const bool shared = _bucketOf.contains(prefixKey);
        if (!shared && _before) {
            const auto old = _before->constFind(dir.path);
            if (old != _before->constEnd() && old->first >= 0 &&
                old->first + old->count <= _previous->tracks.size() && old->relDir == relDirPart &&
                old->names == _names && old->stamps == _stamps) {
                _buckets[std::size_t(bucketFor(prefixKey))].dirs.push_back(_dirs.size());
                Dir& d = _dirs.emplace_back();
                d.dirKey = naturalKey(relDirPart);
                d.carriedFrom = old->first;
                d.carriedCount = old->count;
                d.listing = _listings.size();
                _listings.emplace_back(dir.path, *old);
                return;
            }
        }
        buildTracks(dir, prefix, prefixKey, shared, relDirPart);
    }

    // The tracks of the directory just listed into _names and _stamps.
    void buildTracks(const PendingDir& dir, const QString& prefix, const QString& prefixKey, bool shared,
                     const QString& relDirPart) {
        const QString album = dir.rel.isEmpty() ? relDirPart : dir.rel.mid(dir.rel.lastIndexOf(kSep) + 1);
        _local.clear();
        _localKeys.clear();
        // Folders of one library tend to hold alike numbers of files (albums):
        // sized like the last one, a listing rarely grows by moving its tracks.
        _local.reserve(_lastCount);
        _localKeys.reserve(_lastCount);
        _localHashes.clear();
        _localIndex.clear();

        const char* at = _names.constData();
        const char* const end = at + _names.size();
        for (qsizetype k = 0; at < end; ++k) {
            const char* native = at;
            at += std::strlen(at) + 1;
            QString name = QFile::decodeName(native);
            QString id = prefix % name;
            const bool fresh = shared || name.contains(QLatin1Char('\\')) ? isNewByText(prefixKey % duplicateKey(name))
                                                                              : isNewHere(keyHash(name), id);
            if (!fresh) continue;
            const qint64 size = _stamps[2 * k];

            MusicTrack& t = _local.emplace_back();
            t.id = std::move(id);
            t.path = t.id;
            t.album = album;
            t.folder = dir.path;
            t.relativePath = relDirPart % kSep % name;
            t.size = size;
            t.mtimeMs = _stamps[2 * k + 1];
            if (size == 0)
                t.problem = QStringLiteral("empty file");
            else if (size < 0)
                t.problem = QStringLiteral(u"can’t be read");
            _localKeys.push_back(nameKey(name));
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            t.title = std::move(name);  // not needed any more: cut in place
            t.title.truncate(dot);
        }
        if (_local.empty()) return;
        if (!shared) _buckets[std::size_t(bucketFor(prefixKey))].dirs.push_back(_dirs.size());

        Dir& d = _dirs.emplace_back();
        d.dirKey = naturalKey(relDirPart);
        d.order.resize(_local.size());
        std::iota(d.order.begin(), d.order.end(), 0);
        std::sort(d.order.begin(), d.order.end(), [this](int a, int b) { return _localKeys[a] < _localKeys[b]; });
        _lastCount = _local.size();
        d.tracks = std::move(_local);
        d.keys = std::move(_localKeys);
        _local = {};
        _localKeys = {};
        d.listing = _listings.size();
        _listings.emplace_back(dir.path, MusicFolderListing{relDirPart, _names, _stamps, -1, 0});
    }

    // Whether a file of a directory whose key no other directory shares is
    // new among the files listed so far in it.
    bool isNewHere(quint64 hash, const QString& id) {
        const auto sameKey = [&](int i) { return duplicateKey(_local[std::size_t(i)].id) == duplicateKey(id); };
        if (_localHashes.size() < 64) {
            for (const auto& [h, i] : _localHashes) {
                if (h == hash && sameKey(i)) return false;
            }
        } else {
            // A large directory: look hashes up instead of scanning them.
            if (_localIndex.isEmpty()) {
                for (const auto& [h, i] : _localHashes) _localIndex.insert(h, i);
            }
            if (_localIndex.contains(hash)) {
                for (const auto& [h, i] : _localHashes) {
                    if (h == hash && sameKey(i)) return false;
                }
            }
            _localIndex.insert(hash, int(_local.size()));
        }
        _localHashes.emplace_back(hash, int(_local.size()));
        return true;
    }

    // Whether a file is new by its duplicate key, compared as text with every
    // file of the directories whose keys it shares.
    bool isNewByText(const QString& key) {
        const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
        const int b = bucketFor(key.left(slash + 1));
        Bucket& bucket = _buckets[std::size_t(b)];
        if (!bucket.exact) {
            for (const std::size_t d : bucket.dirs) {
                for (const MusicTrack& t : tracksOf(_dirs[d])) {
                    const QString k = duplicateKey(t.id);
                    bucket.leaves.insert(k.mid(k.lastIndexOf(QLatin1Char('/')) + 1));
                }
            }
            bucket.exact = true;
        }
        const QString leaf = key.mid(slash + 1);
        if (bucket.leaves.contains(leaf)) return false;
        bucket.leaves.insert(leaf);
        return true;
    }

    int bucketFor(const QString& prefixKey) {
        const auto it = _bucketOf.constFind(prefixKey);
        if (it != _bucketOf.constEnd()) return *it;
        _buckets.emplace_back();
        _bucketOf.insert(prefixKey, int(_buckets.size()) - 1);
        return int(_buckets.size()) - 1;
    }

    // The files whose duplicate keys begin with one directory key: those of
    // some listed directories, and once keys had to be compared as text, the
    // set of the rest of their keys.
    struct Bucket {
        std::vector<std::size_t> dirs;  // in _dirs
        bool exact = false;
        QSet<QString> leaves;
    };

    const MusicScan* _previous = nullptr;
    const QHash<QString, MusicFolderListing>* _before = nullptr;  // the previous scan's listings
    std::vector<std::pair<QString, MusicFolderListing>> _listings;  // this scan's, by directory path
    std::unordered_set<MusicDirectory::Identity, FolderIdHash> _visited;
    QHash<QString, int> _bucketOf;  // directory key -> bucket
    std::vector<Bucket> _buckets;
    std::vector<Dir> _dirs;  // in walk order
    // The directory being listed: its music files' names and stamps.
    QByteArray _names;
    QList<qint64> _stamps;
    // One directory's tracks while they are built.
    std::vector<MusicTrack> _local;
    std::vector<QString> _localKeys;
    std::size_t _lastCount = 16;
    std::vector<std::pair<quint64, int>> _localHashes;  // (key hash, index in _local)
    QHash<quint64, int> _localIndex;                    // the same, for large directories
};

}  // namespace

MusicTracks scanMusicFoldersSync(const QStringList& folders) {
    Walk walk(nullptr);
    for (const QString& folder : folders) walk.addFolder(folder);
    return walk.finish().tracks;
}

MusicScan scanMusicFoldersSync(const QStringList& folders, const MusicScan& previous) {
    Walk walk(&previous);
    for (const QString& folder : folders) walk.addFolder(folder);
    return walk.finish();
}

QFuture<MusicScan> scanMusicFolders(const QStringList& folders, const QString& indexPath,
                                    std::optional<MusicScan> previous) {
    return QtConcurrent::run([folders, indexPath, previous = std::move(previous)] {
        if (!previous) {
            MusicScan scan = scanMusicFoldersSync(folders, MusicScan{});
            tagMusicTracks(scan.tracks, indexPath);
            return scan;
        }
        MusicScan scan = scanMusicFoldersSync(folders, *previous);
        tagMusicTracks(scan.tracks, indexPath, previous->tracks, scan.carried);
        return scan;
    });
}

}  // namespace tovalin
