#include "src/music/music_scan.h"

#include "src/folder_reader.h"
#include "src/sort_spec.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <unordered_set>
#include <vector>

namespace tovalin {

const QStringList& musicExtensions() {
    static const QStringList list{"mp3", "m4a", "m4b", "aac", "flac", "ogg", "oga", "opus",
                                  "wav", "aif", "aiff", "wma", "wv", "ape", "mka"};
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

QString duplicateKey(const QString& path) {
    QString key = path;
    key.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return key.toLower();
}

// The extension from the last dot, lower-cased, without the dot; empty when
// there is none or only a bare dot.
QString extensionOf(const QString& name, qsizetype& dot) {
    dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || name.size() - dot < 2) return {};
    return name.mid(dot + 1).toLower();
}

struct FolderIdHash {
    std::size_t operator()(const FolderId& id) const noexcept {
        return std::size_t(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

struct PendingDir {
    QString path;       // as the listing produced it
    QByteArray native;  // the same, in the file system's bytes
    QString rel;        // relative to the music folder; empty at its top
};

// Tracks whose directory parts of relativePath have one natural key. Two
// real directories can share one (two music folders with the same name, or
// names that differ in case); their tracks then sort together by file name.
struct DirGroup {
    QString dirKey;
    std::vector<std::pair<QString, MusicTrack>> tracks;  // (name key, track)
};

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

    MusicTracks sorted() {
        std::sort(_groups.begin(), _groups.end(),
                  [](const DirGroup& a, const DirGroup& b) { return a.dirKey < b.dirKey; });
        MusicTracks out;
        out.reserve(_count);
        for (DirGroup& g : _groups) {
            std::sort(g.tracks.begin(), g.tracks.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [key, track] : g.tracks) out.append(std::move(track));
        }
        return out;
    }

private:
    void listDirectory(const PendingDir& dir, const QString& rootName, std::vector<PendingDir>& stack) {
        const auto reader = FolderReader::open(dir.native);
        if (!reader) return;  // gone, or cannot be listed: skip it and its subtree
        if (!_visited.insert(reader->id()).second) return;
        const auto entries = reader->list();
        if (!entries) return;

        const QString prefix = endsWithSeparator(dir.path) ? dir.path : dir.path + kSep;
        const QByteArray nativePrefix = dir.native.endsWith('/') ? dir.native : dir.native + '/';
        const QString relDirPart = dir.rel.isEmpty() ? rootName : rootName + kSep + dir.rel;
        const QString album = dir.rel.isEmpty() ? rootName : dir.rel.mid(dir.rel.lastIndexOf(kSep) + 1);
        DirGroup* group = nullptr;

        for (const FolderReader::Entry& entry : *entries) {
            if (entry.name.startsWith('.')) continue;
            std::optional<FileStat> status;
            bool isFolder = entry.type == EntryType::folder;
            bool isFile = entry.type == EntryType::file;
            if (entry.type == EntryType::link || entry.type == EntryType::unknown) {
                status = reader->stat(entry.name);
                if (!status) continue;  // a dangling link is neither file nor folder
                isFolder = status->folder;
                isFile = status->regular;
            }
            if (isFolder) {
                const QString name = QFile::decodeName(entry.name);
                stack.push_back({prefix + name, nativePrefix + entry.name,
                                 dir.rel.isEmpty() ? name : dir.rel + kSep + name});
                continue;
            }
            if (!isFile) continue;

            const QString name = QFile::decodeName(entry.name);
            qsizetype dot = -1;
            const QString ext = extensionOf(name, dot);
            if (ext.isEmpty() || !musicExtensions().contains(ext)) continue;

            const QString path = prefix + name;
            if (!addSeen(duplicateKey(path))) continue;

            if (!status) status = reader->stat(entry.name);
            const qint64 size = status ? status->size : -1;

            MusicTrack t;
            t.id = path;
            t.path = path;
            t.title = name.left(dot);
            t.album = album;
            t.folder = dir.path;
            t.relativePath = relDirPart + kSep + name;
            if (size == 0)
                t.problem = QStringLiteral("empty file");
            else if (size < 0)
                t.problem = QStringLiteral(u"can’t be read");

            if (!group) group = groupFor(naturalKey(relDirPart));
            group->tracks.emplace_back(naturalKey(name), std::move(t));
            ++_count;
        }
    }

    bool addSeen(const QString& key) {
        const qsizetype before = _seen.size();
        _seen.insert(key);
        return _seen.size() != before;
    }

    DirGroup* groupFor(const QString& dirKey) {
        auto it = _groupIndex.constFind(dirKey);
        if (it != _groupIndex.constEnd()) return &_groups[*it];
        _groupIndex.insert(dirKey, _groups.size());
        _groups.push_back({dirKey, {}});
        return &_groups.back();
    }

    std::unordered_set<FolderId, FolderIdHash> _visited;
    QSet<QString> _seen;
    QHash<QString, std::size_t> _groupIndex;
    std::vector<DirGroup> _groups;
    qsizetype _count = 0;
};

}  // namespace

MusicTracks scanMusicFoldersSync(const QStringList& folders) {
    Walk walk;
    for (const QString& folder : folders) walk.addFolder(folder);
    return walk.sorted();
}

QFuture<MusicTracks> scanMusicFolders(const QStringList& folders) {
    return QtConcurrent::run([folders] { return scanMusicFoldersSync(folders); });
}

}  // namespace tovalin
