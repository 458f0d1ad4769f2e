#pragma once

#include "src/viewer/view_data_file.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

namespace tovalin {

// Where the user left each folder: the path of the item shown last, per
// source key (MediaSource::key()). Reopening the folder lands there again
// once the index holds that path.
//
// Kept in "resume.json" of a data folder (the program's app-data folder);
// read once when made, written after every change. A broken file is set
// aside and the store starts empty. The most recent kMaxSources folders are
// kept.
//
// Owner thread: UI. `changed()` follows every change.
class ResumeStore : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxSources = 200;
    static QString fileName() { return QStringLiteral("resume.json"); }

    explicit ResumeStore(const QString& dataFolder, QObject* parent = nullptr);

    std::optional<QString> lastShown(const QString& sourceKey) const;
    void setLastShown(const QString& sourceKey, const QString& path);

Q_SIGNALS:
    void changed();

private:
    struct Entry {
        QString path;
        qint64 seq = 0;  // larger is more recent
    };
    void _save();

    ViewDataFile _file;
    QHash<QString, Entry> _entries;
    qint64 _seq = 0;
};

}  // namespace tovalin
