/*
 * Reads one directory for the music walk by wrapping a DirectoryReader and translating its entry
 * types and file status into MusicDirectory's own.
 */
#include "src/music/music_directory.h"

#include <QDebug>

namespace tovalin {

std::unique_ptr<MusicDirectory> MusicDirectory::open(const char* path) {
    DirectoryError why;
    // The byte array only borrows `path`, so the characters must stay alive during this call.
    auto dir = DirectoryReader::open(QByteArray::fromRawData(path, qsizetype(qstrlen(path))), &why);
    if (!dir) {
        qDebug().noquote() << "TVLN can't open music folder" << QString::fromLocal8Bit(path) << ":" << why.toString();
        return nullptr;
    }
    return std::unique_ptr<MusicDirectory>(new MusicDirectory(std::move(dir)));
}

bool MusicDirectory::next(Entry& entry) {
    DirectoryReader::Entry e;
    if (!_dir->next(e)) return false;
    entry.name = e.name;
    switch (e.type) {
    case EntryType::folder: entry.kind = Kind::directory; break;
    case EntryType::file: entry.kind = Kind::file; break;
    // Links count as unknown, so the caller has to ask status() what they lead to.
    case EntryType::link:
    case EntryType::unknown: entry.kind = Kind::unknown; break;
    case EntryType::other: entry.kind = Kind::other; break;
    }
    return true;
}

std::optional<MusicDirectory::Status> MusicDirectory::status(const char* name) const {
    const std::optional<FileStat> st = _dir->stat(name);
    if (!st) return std::nullopt;
    // What is neither folder nor regular file, a socket for example, becomes other.
    return Status{st->folder ? Kind::directory : st->regular ? Kind::file : Kind::other, st->size,
                  st->mtimeMs};
}

}  // namespace tovalin
