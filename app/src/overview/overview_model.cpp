#include "src/overview/overview_model.h"

#include "src/formats.h"
#include "src/library.h"
#include "src/platform/ui_thread.h"

namespace tovalin {

OverviewModel::OverviewModel(Library& library, QObject* parent) : QAbstractListModel(parent), _library(library) {}

int OverviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_library.ids().size());
}

QVariant OverviewModel::data(const QModelIndex& index, int role) const {
    assertOwnerThread(this);
    const QList<qint64>& ids = _library.ids();
    if (!index.isValid() || index.row() >= ids.size()) return {};
    const qint64 id = ids.at(index.row());
    if (role == IdRole) return id;
    const std::optional<MediaItem> item = _library.item(id);
    if (!item) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return item->name;
    case PathRole: return item->path;
    case VideoRole: {
        const std::optional<Detected> d = detect(item->name);
        return d && d->kind == MediaKind::video;
    }
    default: return {};
    }
}

void OverviewModel::reload() {
    assertOwnerThread(this);
    beginResetModel();
    endResetModel();
}

int OverviewModel::rowOf(qint64 id) const { return int(_library.ids().indexOf(id)); }

QString OverviewModel::pathAt(int row) const {
    const QList<qint64>& ids = _library.ids();
    if (row < 0 || row >= ids.size()) return {};
    const std::optional<MediaItem> item = _library.item(ids.at(row));
    return item ? item->path : QString();
}

}  // namespace tovalin
