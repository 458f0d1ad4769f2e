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
// A row not yet read is read with the rest of its block of kReadBlock rows,
// in one query: a screen of cells costs a few reads from the index rather
// than one each, which held the first thumbnail requests back by about
// 10 ms on opening.
//
// What a row shows is kept for the last kRowsKept rows read: a screen of
// small cells with a screen ahead is more rows than the library's own item
// cache holds, and that cache is emptied whole when full, so a scroll read
// every visible row from the index again every few frames. The kept rows
// are forgotten on `reload()`.
//
// `reload()` tells the views that the ids changed (the owner calls it on the
// library's `changed()`, after noting what it wants to keep in view).
//
// Owner thread: UI.
class OverviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, PathRole, VideoRole };
    // Reads items from the index (the library's, unless a test counts); an
    // id no longer there is left out.
    using ItemReader = std::function<QList<MediaItem>(const QList<qint64>& ids)>;

    static constexpr int kRowsKept = 4096;
    static constexpr int kReadBlock = 128;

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
