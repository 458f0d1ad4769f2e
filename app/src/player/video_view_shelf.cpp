#include "src/player/video_view_shelf.h"

#include "src/player/player.h"
#include "src/player/video_view.h"

#include <QPointer>

namespace tovalin {

namespace {
const char* const kShelfOf = "tovalinVideoShelf";
}  // namespace

VideoViewShelf::VideoViewShelf(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("videoViewShelf"));
    hide();
    window->setProperty(kShelfOf, QVariant::fromValue(QPointer<QObject>(this)));
}

VideoViewShelf* VideoViewShelf::of(QWidget* window, bool make) {
    // Kept as a property rather than searched among the children: a window
    // being destroyed has its children list half torn down.
    auto* shelf = qobject_cast<VideoViewShelf*>(window->property(kShelfOf).value<QPointer<QObject>>().data());
    if (!shelf && make) shelf = new VideoViewShelf(window);
    return shelf;
}

VideoView* VideoViewShelf::lend(Player* player, QWidget* page) {
    VideoViewShelf* shelf = of(page->window(), true);
    VideoView* view = nullptr;
    if (auto* showing = qobject_cast<VideoView*>(player->videoView()); showing && showing->window() == page->window())
        view = showing;
    if (!view) view = shelf->findChild<VideoView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!view) {
        view = new VideoView(shelf);
        view->setObjectName(QStringLiteral("videoSurface"));
    }
    if (view->parentWidget() != page) {
        view->hide();
        view->setParent(page);
    }
    view->setPlayer(player);
    return view;
}

void VideoViewShelf::giveBack(VideoView* view) {
    // Not showing a player any more: its output stops drawing for it.
    view->setPlayer(nullptr);
    VideoViewShelf* shelf = of(view->window(), false);
    if (!shelf || view->parentWidget() == shelf) return;
    view->hide();
    view->setParent(shelf);
}

}  // namespace tovalin
