/*
 * Serves the library's id list as a flat model, reading item details on demand. data and pathAt go
 * through _row, which answers from the kept rows or reads the missing part of a block. Row numbers
 * are looked up in the library's current ids, while kept rows are filed by id. A change of the ids
 * must be followed by reload.
 */
#include "src/overview/overview_model.h"

#include "src/formats.h"
#include "src/library.h"
#include "src/platform/ui_thread.h"

#include <algorithm>

namespace tovalin {

OverviewModel::OverviewModel(Library& library, QObject* parent)
    : QAbstractListModel(parent),
      _library(library),
      _read([&library](const QList<qint64>& ids) { return library.items(ids); }) {}

void OverviewModel::setItemReader(ItemReader read) {
    assertOwnerThread(this);
    _read = std::move(read);
    _rows.clear();
}

int OverviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_library.ids().size());
}

const OverviewModel::Row* OverviewModel::_row(int row) const {
    const QList<qint64>& ids = _library.ids();
    if (row < 0 || row >= ids.size()) return nullptr;
    const qint64 id = ids.at(row);
    if (const Row* kept = _rows.object(id)) return kept;
    // Blocks start at multiples of kReadBlock: row 300 reads rows 256 to 383, or up to the last
    // row, leaving out those already kept.
    const int first = row - row % kReadBlock;
    const int end = std::min(int(ids.size()), first + kReadBlock);
    QList<qint64> unread;
    for (int r = first; r < end; ++r)
        if (!_rows.contains(ids.at(r))) unread.append(ids.at(r));
    for (const MediaItem& item : _read(unread)) {
        const std::optional<Detected> d = detect(item.name);
        _rows.insert(item.id, new Row{item.path, item.name, d && d->kind == MediaKind::video});
    }
    // Looked up again because the reader may leave an id out, which gives null. The pointer
    // belongs to the cache, and a later insertion can delete it, so use it before the next read.
    return _rows.object(id);
}

QVariant OverviewModel::data(const QModelIndex& index, int role) const {
    assertOwnerThread(this);
    const QList<qint64>& ids = _library.ids();
    if (!index.isValid() || index.row() >= ids.size()) return {};
    // Answered from the id list alone, so asking for an id causes no read.
    if (role == IdRole) return ids.at(index.row());
    const Row* row = _row(index.row());
    if (!row) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return row->name;
    case PathRole: return row->path;
    case VideoRole: return row->video;
    default: return {};
    }
}

void OverviewModel::reload() {
    assertOwnerThread(this);
    beginResetModel();
    _rows.clear();
    endResetModel();
}

int OverviewModel::rowOf(qint64 id) const { return int(_library.ids().indexOf(id)); }

QString OverviewModel::pathAt(int row) const {
    const Row* r = _row(row);
    return r ? r->path : QString();
}

}  // namespace tovalin
