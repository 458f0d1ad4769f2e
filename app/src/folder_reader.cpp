/*
 * Opens a folder through DirectoryReader and lists it in one go, logging the reason for either
 * failure.
 */
#include "src/folder_reader.h"

#include <QDebug>

namespace tovalin {

std::unique_ptr<FolderReader> FolderReader::open(const QByteArray& nativePath) {
    DirectoryError why;
    auto dir = DirectoryReader::open(nativePath, &why);
    if (!dir) {
        qDebug().noquote() << "TVLN can't open folder" << QString::fromLocal8Bit(nativePath) << ":" << why.toString();
        return nullptr;
    }
    return std::unique_ptr<FolderReader>(new FolderReader(std::move(dir)));
}

std::optional<std::vector<FolderReader::Entry>> FolderReader::list() {
    std::vector<Entry> out;
    DirectoryReader::Entry e;
    while (_dir->next(e)) out.push_back(Entry{QByteArray(e.name), e.type});
    // next() ends the loop on an error as well as at the end, so a partial list is told apart here
    // and dropped.
    if (const auto& error = _dir->error()) {
        qDebug().noquote() << "TVLN listing a folder broke off:" << error->toString();
        return std::nullopt;
    }
    return out;
}

}  // namespace tovalin
