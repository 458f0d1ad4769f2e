#pragma once

#include "src/platform/directory_reader.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin {

// One open folder of the media scan, listed once as a whole, its entries'
// metadata read relative to it. Names are the file system's own bytes; the
// caller decides what it can represent. The system calls are the
// DirectoryReader's.
//
// Owner thread: the scan worker that opened it.
class FolderReader {
public:
    struct Entry {
        QByteArray name;
        EntryType type;
    };

    // None when the folder cannot be opened or listed.
    static std::unique_ptr<FolderReader> open(const QByteArray& nativePath);

    FolderId id() const { return _dir->id(); }
    // Every entry except "." and ".."; none when the listing failed part way.
    std::optional<std::vector<Entry>> list();
    // Follows links; none when the entry is gone or cannot be read.
    std::optional<FileStat> stat(const QByteArray& name) const { return _dir->stat(name.constData()); }

private:
    explicit FolderReader(std::unique_ptr<DirectoryReader> dir) : _dir(std::move(dir)) {}
    std::unique_ptr<DirectoryReader> _dir;
};

}  // namespace tovalin
