#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;

namespace tovalin {

class MusicQueueModel;
class MusicQueueView;
class MusicSession;

// The music screen's Queue tab: the play order, reorderable by the rows'
// handles, with a remove button per row. Owner thread: UI.
class MusicQueueTab : public QWidget {
    Q_OBJECT
public:
    explicit MusicQueueTab(MusicSession& session, QWidget* parent = nullptr);

    void refresh();

    MusicQueueView* list() const { return _list; }

private:
    MusicSession& _session;
    QStackedWidget* _pages = nullptr;
    QLabel* _empty = nullptr;
    MusicQueueView* _list = nullptr;
    MusicQueueModel* _model = nullptr;
};

}  // namespace tovalin
