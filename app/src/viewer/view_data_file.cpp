/*
 * Keeps one JSON object as a whole file: load() reads and parses it in one go, and save() writes
 * the complete object again, so nothing is merged with what is on disk. Both work from the path
 * fixed at construction and hold no other state, so the caller owns the data in between. A file
 * that load() rejects is moved out of the way first, which leaves the name free for the next
 * save().
 */
#include "src/viewer/view_data_file.h"

#include "src/platform/save_temporaries.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <filesystem>

namespace tovalin {
namespace {

// Large enough for thousands of entries; anything bigger is not ours.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// The counter covers names already taken: a second file set aside within the same second ends in
// "-2", the next in "-3", so no earlier one is overwritten. If the rename fails, the file stays in
// place and the failure is only logged.
void setAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n) target = path + QStringLiteral(".broken-%1-%2").arg(stamp).arg(n);
    // A plain rename: never a copy and delete behind our back.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(path.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (error)
        qDebug() << "TVLN can't set the broken store aside:" << path << QString::fromStdString(error.message());
    else
        qDebug() << "TVLN set a broken store aside as" << target << "and starting afresh";
}

}  // namespace

// The path is built from the member _folder, since the parameter has been moved from by then. This
// relies on _folder being declared before _path.
ViewDataFile::ViewDataFile(QString folder, QString fileName)
    : _folder(std::move(folder)), _path(_folder.isEmpty() ? QString() : QDir(_folder).filePath(fileName)) {}

QJsonObject ViewDataFile::load() const {
    if (_folder.isEmpty()) return {};
    // What a write killed before its rename left (see save()).
    removeStaleSaveTemporaries(_path);
    QFile file(_path);
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "TVLN can't read the store" << _path << file.errorString();
        return {};
    }
    // Checked before readAll(), so an oversized file is never pulled into memory. It is closed
    // before the rename because Windows refuses to rename a file that is open.
    if (file.size() > kMaxFileBytes) {
        file.close();
        setAside(_path);
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    // Valid JSON with an array at the top counts as broken too.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        setAside(_path);
        return {};
    }
    return doc.object();
}

bool ViewDataFile::save(const QJsonObject& object) const {
    if (_folder.isEmpty()) return true;
    if (!QDir().mkpath(_folder)) {
        qDebug() << "TVLN can't create the data folder" << _folder;
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(); a
    // return before that leaves the old content as it was.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "TVLN can't write the store" << _path << file.errorString();
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // An earlier write error makes commit() fail as well, so this one check covers the write
    // above.
    if (!file.commit()) {
        qDebug() << "TVLN can't write the store" << _path << file.errorString();
        return false;
    }
    return true;
}

}  // namespace tovalin
