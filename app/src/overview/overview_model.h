#pragma once

#include <QAbstractListModel>
#include <QString>

namespace tovalin {

class Library;

// The overview grid's rows: the library's ordered ids as they stand, one row
// each. Nothing is copied: a row's item is read from the index (through the
// library's small item cache) only when the view asks for it, so a grid over
// 100,000 items costs what its visible cells cost.
//
// `reload()` tells the views that the ids changed (the owner calls it on the
// library's `changed()`, after noting what it wants to keep in view).
//
// Owner thread: UI.
class OverviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, PathRole, VideoRole };

    explicit OverviewModel(Library& library, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void reload();
    // The row of `id`, or -1.
    int rowOf(qint64 id) const;
    QString pathAt(int row) const;

private:
    Library& _library;
};

}  // namespace tovalin
