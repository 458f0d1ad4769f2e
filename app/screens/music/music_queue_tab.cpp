/*
 * Shows the play queue as a list, or a hint label in its place while the queue is empty. Taps,
 * removals and moves on the list go straight to the session's controller. Nothing here updates the
 * list after such a call: refresh() has to run to re-read the model and choose the page.
 */
#include "screens/music/music_queue_tab.h"

#include "screens/music/music_queue_model.h"
#include "screens/music/music_queue_view.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "theme.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tovalin {

MusicQueueTab::MusicQueueTab(MusicSession& session, QWidget* parent) : QWidget(parent), _session(session) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    layout->addWidget(_pages);

    _empty = new QLabel(QStringLiteral("The queue is empty. Tap a song in Music, or press Play all."), _pages);
    _empty->setObjectName(QStringLiteral("queueEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(24, 24, 24, 24);
    _empty->setStyleSheet(QStringLiteral("color: %1;").arg(appScheme().onSurfaceVariant.name()));
    _pages->addWidget(_empty);

    _list = new MusicQueueView(_pages);
    _list->setObjectName(QStringLiteral("queueList"));
    _model = new MusicQueueModel(session.controller(), _list);
    _list->setModel(_model);
    QueueController& c = session.controller();
    // These slots hold the controller by reference, so it must outlive the tab. The row goes along
    // with the track to tell the controller which queue position was tapped.
    connect(_list, &MusicListView::rowClicked, this, [this, &c](int row) { c.playTrack(_model->trackAt(row), row); });
    connect(_list, &MusicListView::buttonClicked, this, [&c](int row) { c.removeAt(row); });
    connect(_list, &MusicQueueView::moveRequested, this, [&c](int from, int to) { c.moveItem(from, to); });
    _pages->addWidget(_list);
}

void MusicQueueTab::refresh() {
    // Comes first, because the page choice depends on the new row count.
    _model->refresh();
    _pages->setCurrentWidget(_model->rowCount() == 0 ? static_cast<QWidget*>(_empty) : _list);
}

}  // namespace tovalin
