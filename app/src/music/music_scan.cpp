#include "src/music/music_scan.h"

#include "src/music/music_directory.h"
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
#include <unordered_set>
#include <vector>

namespace tovalin {

namespace {

constexpr const char* kExtensions[] = {"mp3", "m4a", "m4b", "aac", "flac", "ogg", "oga", "opus",
                                       "wav", "aif", "aiff", "wma", "wv", "ape", "mka"};

}  // namespace

const QStringList& musicExtensions() {
    static const QStringList list = [] {
        QStringList l;
        for (const char* e : kExtensions) l << QString::fromLatin1(e);
        return l;
    }();
    return list;
}

namespace {

const QChar kSep = QDir::separator();

bool endsWithSeparator(const QString& path) {
    return path.endsWith(QLatin1Char('/')) || path.endsWith(kSep);
}

// The name the music folder goes by in albums and relative paths. A whole
// drive or the file system root has no base name; it goes by its own path.
QString rootNameOf(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString name = clean.mid(slash + 1);
    return name.isEmpty() ? clean : name;
}

// Backslashes read as "/", lower-cased: one file reached under two spellings
// of its path counts once.
QString duplicateKey(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return std::move(path).toLower();
}

// A 64-bit hash of duplicateKey(name), computed without building the key for
// the usual ASCII names. Equal keys give equal hashes; a hash that matches is
// confirmed on the keys themselves.
constexpr quint64 kHashSeed = 0xcbf29ce484222325ull;

quint64 hashStep(quint64 h, char16_t c) {
    h ^= c;
    return h * 0x100000001b3ull;
}

quint64 hashText(quint64 h, QStringView text) {
    for (const QChar c : text) h = hashStep(h, c.unicode());
    return h;
}

quint64 keyHash(const QString& name) {
    const quint64 state = kHashSeed;
    quint64 h = state;
    for (const QChar c : name) {
        char16_t u = c.unicode();
        if (u >= 0x80) return hashText(state, duplicateKey(name));  // lower-casing beyond ASCII
        if (u >= 'A' && u <= 'Z') u = char16_t(u - 'A' + 'a');
        if (u == '\\') u = '/';
        h = hashStep(h, u);
    }
    return h;
}

// Whether a file name ends in one of the audio extensions, decided on the
// file system's bytes so that the many names that do not are never decoded.
// All the extensions are ASCII, so a name whose extension is not cannot match.
bool hasMusicExtension(const char* name) {
    const char* dotAt = std::strrchr(name, '.');
    if (!dotAt) return false;
    const std::size_t len = std::strlen(dotAt + 1);
    if (len < 1 || len > 4) return false;
    char ext[5] = {};
    for (std::size_t i = 0; i < len; ++i) {
        const char c = dotAt[1 + i];
        ext[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    for (const char* e : kExtensions) {
        if (std::strcmp(ext, e) == 0) return true;
    }
    return false;
}

// naturalKey(name) (sort_spec.h), the same key, for the usual ASCII name in
// one pass and one allocation: every file of a scan gets one.
QString nameKey(const QString& name) {
    const char16_t* s = reinterpret_cast<const char16_t*>(name.utf16());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] >= 0x80) return naturalKey(name);  // lower-casing beyond ASCII
    }
    // Each run of digits gains at most two characters, its length.
    QString out(2 * n + 2, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = o;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = s[i];
        if (c < u'0' || c > u'9') {
            *o++ = (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && s[j] >= u'0' && s[j] <= u'9') ++j;
        qsizetype start = i;
        while (start < j - 1 && s[start] == u'0') ++start;
        const qsizetype len = std::min<qsizetype>(j - start, 99);
        *o++ = char16_t(u'0' + len / 10);
        *o++ = char16_t(u'0' + len % 10);
        for (qsizetype k = start; k < j; ++k) *o++ = s[k];
        i = j;
    }
    out.truncate(o - begin);
    return out;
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

// The walk keeps each directory's tracks as listed, with the order of their
// file names; at the end the directories are put in order and every track is
// moved once, straight to its place in the result, which is sized up front.
// A track is large (a dozen strings): each move of one costs.
class Walk {
public:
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
    MusicTracks sorted() {
        std::vector<std::size_t> dirs(_dirs.size());
        std::iota(dirs.begin(), dirs.end(), std::size_t(0));
        std::stable_sort(dirs.begin(), dirs.end(),
                         [this](std::size_t a, std::size_t b) { return _dirs[a].dirKey < _dirs[b].dirKey; });
        qsizetype total = 0;
        for (const Dir& d : _dirs) total += qsizetype(d.tracks.size());
        MusicTracks out;
        out.reserve(total);
        for (std::size_t r = 0; r < dirs.size();) {
            std::size_t e = r + 1;
            while (e < dirs.size() && _dirs[dirs[e]].dirKey == _dirs[dirs[r]].dirKey) ++e;
            if (e - r == 1) {
                Dir& d = _dirs[dirs[r]];
                for (const int i : d.order) out.append(std::move(d.tracks[std::size_t(i)]));
            } else {
                // Directories with one key sort together by file name.
                std::vector<std::pair<QString, MusicTrack>> keyed;
                for (std::size_t k = r; k < e; ++k) {
                    Dir& d = _dirs[dirs[k]];
                    for (const int i : d.order)
                        keyed.emplace_back(std::move(d.keys[std::size_t(i)]), std::move(d.tracks[std::size_t(i)]));
                }
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                for (auto& [key, track] : keyed) out.append(std::move(track));
            }
            r = e;
        }
        _dirs.clear();
        return out;
    }

private:
    // One listed directory's tracks, in listing order.
    struct Dir {
        QString dirKey;  // natural key of the directory part of relativePath
        std::vector<MusicTrack> tracks;
        std::vector<QString> keys;  // natural keys of the file names
        std::vector<int> order;     // of tracks, by key
    };

    void listDirectory(const PendingDir& dir, const QString& rootName, std::vector<PendingDir>& stack) {
        const auto reader = MusicDirectory::open(dir.native.constData());
        if (!reader) return;  // gone, or cannot be listed: skip it and its subtree
        if (!_visited.insert(reader->identity()).second) return;

        const QString prefix = endsWithSeparator(dir.path) ? dir.path : dir.path + kSep;
        const QByteArray nativePrefix = dir.native.endsWith('/') ? dir.native : dir.native + '/';
        const QString prefixKey = duplicateKey(prefix);
        // Files of one directory can only repeat a key among themselves, unless
        // another directory has the same key (another spelling of it), or a name
        // holds a backslash and so reads as a path: then keys are compared as text.
        const bool shared = _bucketOf.contains(prefixKey);
        const QString relDirPart = dir.rel.isEmpty() ? rootName : rootName + kSep + dir.rel;
        const QString album = dir.rel.isEmpty() ? rootName : dir.rel.mid(dir.rel.lastIndexOf(kSep) + 1);
        const std::size_t stackBefore = stack.size();
        _local.clear();
        _localKeys.clear();
        // Folders of one library tend to hold alike numbers of files (albums):
        // sized like the last one, a listing rarely grows by moving its tracks.
        _local.reserve(_lastCount);
        _localKeys.reserve(_lastCount);
        _localHashes.clear();
        _localIndex.clear();
        _inserted.clear();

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
            const bool isFile = kind == MusicDirectory::Kind::file;
            if (!isFile || !hasMusicExtension(entry.name)) continue;

            QString name = QFile::decodeName(entry.name);
            QString id = prefix % name;
            const bool fresh = shared || name.contains(QLatin1Char('\\')) ? isNewByText(prefixKey % duplicateKey(name))
                                                                              : isNewHere(keyHash(name), id);
            if (!fresh) continue;
            if (!status) status = reader->status(entry.name);
            const qint64 size = status ? status->size : -1;

            MusicTrack& t = _local.emplace_back();
            t.id = std::move(id);
            t.path = t.id;
            t.album = album;
            t.folder = dir.path;
            t.relativePath = relDirPart % kSep % name;
            t.size = size;
            if (status) t.mtimeMs = status->mtimeMs;
            if (size == 0)
                t.problem = QStringLiteral("empty file");
            else if (size < 0)
                t.problem = QStringLiteral(u"can’t be read");
            _localKeys.push_back(nameKey(name));
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            t.title = std::move(name);  // not needed any more: cut in place
            t.title.truncate(dot);
        }
        if (reader->failed()) {
            // A listing that breaks off counts as one that failed: nothing of
            // this directory or below it is taken.
            stack.resize(stackBefore);
            for (const auto& [bucket, leaf] : _inserted) _buckets[std::size_t(bucket)].leaves.remove(leaf);
            return;
        }
        if (_local.empty()) return;
        if (!shared) {
            const int bucket = bucketFor(prefixKey);
            _buckets[std::size_t(bucket)].dirs.push_back(_dirs.size());
        }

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
                for (const MusicTrack& t : _dirs[d].tracks) {
                    const QString k = duplicateKey(t.id);
                    bucket.leaves.insert(k.mid(k.lastIndexOf(QLatin1Char('/')) + 1));
                }
            }
            bucket.exact = true;
        }
        const QString leaf = key.mid(slash + 1);
        if (bucket.leaves.contains(leaf)) return false;
        bucket.leaves.insert(leaf);
        _inserted.emplace_back(b, leaf);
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

    std::unordered_set<MusicDirectory::Identity, FolderIdHash> _visited;
    QHash<QString, int> _bucketOf;  // directory key -> bucket
    std::vector<Bucket> _buckets;
    std::vector<Dir> _dirs;  // in walk order
    // One directory's tracks while it is listed.
    std::vector<MusicTrack> _local;
    std::vector<QString> _localKeys;
    std::size_t _lastCount = 16;
    std::vector<std::pair<quint64, int>> _localHashes;  // (key hash, index in _local)
    QHash<quint64, int> _localIndex;                    // the same, for large directories
    std::vector<std::pair<int, QString>> _inserted;     // (bucket, leaf) added while listing
};

}  // namespace

MusicTracks scanMusicFoldersSync(const QStringList& folders) {
    Walk walk;
    for (const QString& folder : folders) walk.addFolder(folder);
    return walk.sorted();
}

QFuture<MusicTracks> scanMusicFolders(const QStringList& folders, const QString& indexPath,
                                      std::optional<MusicTracks> previous) {
    return QtConcurrent::run([folders, indexPath, previous = std::move(previous)] {
        MusicTracks tracks = scanMusicFoldersSync(folders);
        tagMusicTracks(tracks, indexPath, previous);
        return tracks;
    });
}

}  // namespace tovalin
