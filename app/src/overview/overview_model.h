#pragma once

#include "src/media_row.h"

#include <QAbstractListModel>
#include <QCache>
#include <QString>
#include <functional>
#include <optional>

namespace tovalin {

class Library;

// The overview grid's rows: the library's ordered ids as they stand, one row
// each. Nothing is copied up front: a row's item is read from the index only
// when the view asks for it, so a grid over 100,000 items costs what its
// visible cells cost.
//
// What a row shows is kept for the last kRowsKept rows asked for, beyond the
// library's own small item cache: a screen of small cells with a screen
// ahead is more rows than that cache holds, and it is emptied whole when
// full, so a scroll read every visible row from the index again every few
// frames. The kept rows are forgotten on `reload()`.
//
// `reload()` tells the views that the ids changed (the owner calls it on the
// library's `changed()`, after noting what it wants to keep in view).
//
// Owner thread: UI.
class OverviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, PathRole, VideoRole };
    // Reads one item from the index (the library's, unless a test counts).
    using ItemReader = std::function<std::optional<MediaItem>(qint64 id)>;

    static constexpr int kRowsKept = 4096;

    explicit OverviewModel(Library& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void reload();
    // The row of `id`, or -1.
    int rowOf(qint64 id) const;
    QString pathAt(int row) const;

    void setItemReader(ItemReader read);

private:
    struct Row {
        QString path;
        QString name;
        bool video = false;
    };
    const Row* _row(int row) const;

    Library& _library;
    ItemReader _read;
    mutable QCache<qint64, Row> _rows{kRowsKept};
};

}  // namespace tovalin
