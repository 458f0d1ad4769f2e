#include "src/viewer/neighbour_prefetch.h"

#include "src/formats.h"
#include "src/platform/ui_thread.h"
#include "src/viewer/decode/picture_loader.h"
#include "src/viewer/media_view.h"
#include "src/viewer/video_pool.h"

#include <QStringList>
#include <algorithm>
#include <utility>

namespace tovalin {

bool isVideoItem(const std::optional<MediaItem>& item) {
    if (!item) return false;
    const std::optional<Detected> d = detect(item->name);
    return d && d->kind == MediaKind::video;
}

NeighbourPrefetch::NeighbourPrefetch(PictureLoader& loader, Scheduler& scheduler, Delegate delegate)
    : _loader(loader), _scheduler(scheduler), _delegate(std::move(delegate)) {}

NeighbourPrefetch::~NeighbourPrefetch() {
    if (_holdTimer) _scheduler.cancel(_holdTimer);
    if (_videoTimer) _scheduler.cancel(_videoTimer);
}

void NeighbourPrefetch::settled(int current, std::optional<int> heading) {
    assertUiThread();
    const int n = _delegate.count();
    if (n == 0) return;
    const std::optional<MediaItem> shown = _delegate.itemAt(std::clamp(current, 0, n - 1));
    VideoPool* pool = _delegate.poolIfMade();
    if (!isVideoItem(shown) && pool) (void)pool->pauseAll();
    _neighbourVideo.reset();
    if (_videoTimer) _scheduler.cancel(std::exchange(_videoTimer, 0));
    for (int i : {current + 1, current - 1}) {
        if (i < 0 || i >= n) continue;
        const std::optional<MediaItem> item = _delegate.itemAt(i);
        if (!isVideoItem(item) || item->size <= 0) continue;
        _neighbourVideo = item->path;
        break;
    }
    // Only the videos of the pages built around where the viewer is, or
    // heads for, keep their players.
    if (pool) {
        QStringList near;
        for (int at : {current, heading.value_or(current)})
            for (int i = std::max(0, at - 1); i <= std::min(n - 1, at + 1); ++i)
                if (const std::optional<MediaItem> item = _delegate.itemAt(i); isVideoItem(item)) near << item->path;
        pool->keepOnly(near);
    }
    // A video on screen starts first: opening the neighbour at the same time
    // would take the cores its first frame needs. It waits for the current
    // video to play, or for the time-out when that never comes.
    const bool shownStarts = isVideoItem(shown) && shown->size > 0 &&
                             !(pool && pool->current() == shown->path && pool->slotFor(shown->path) &&
                               pool->slotFor(shown->path)->player->playing());
    if (_neighbourVideo && shownStarts)
        _videoTimer = _scheduler.after(kVideoWaitMs, [this] {
            _videoTimer = 0;
            openNeighbourVideo();
        });
    else
        openNeighbourVideo();

    // Photos: the neighbours of the page a step is heading for are decoded
    // now, so that stepping to them paints at once.
    const int maxDim = _delegate.maxDim();
    const QSize box = _delegate.deviceBox();
    QStringList keys;
    const int around = std::clamp(heading.value_or(current), 0, n - 1);
    for (int i : {around + 1, around - 1}) {
        if (i < 0 || i >= n) continue;
        const std::optional<MediaItem> item = _delegate.itemAt(i);
        if (!item) continue;
        if (std::optional<PictureRequest> r = MediaView::requestFor(*item, maxDim, box)) {
            keys << r->key();
            _loader.prefetch(*r);
        }
    }
    _loader.keepPrefetches(keys);
    updateHeading(current, heading);
}

void NeighbourPrefetch::openNeighbourVideo() {
    assertUiThread();
    if (_videoTimer) _scheduler.cancel(std::exchange(_videoTimer, 0));
    if (const std::optional<QString> path = std::exchange(_neighbourVideo, std::nullopt))
        (void)_delegate.pool().acquire(*path, false);
}

std::optional<PictureRequest> NeighbourPrefetch::_requestAt(int index) const {
    if (index < 0 || index >= _delegate.count()) return std::nullopt;
    const std::optional<MediaItem> item = _delegate.itemAt(index);
    if (!item) return std::nullopt;
    return MediaView::requestFor(*item, _delegate.maxDim(), _delegate.deviceBox());
}

void NeighbourPrefetch::updateHeading(int current, std::optional<int> heading) {
    assertUiThread();
    // By the time the page under the animation turns current, its picture is
    // under way. Pages passed over give way to it.
    const std::optional<PictureRequest> shown = _requestAt(current);
    std::optional<PictureRequest> ahead;
    if (heading && *heading != current) ahead = _requestAt(*heading);
    const QString shownKey = shown ? shown->key() : QString();
    const QString aheadKey = ahead ? ahead->key() : QString();
    if (ahead) {
        (void)_loader.get(*ahead, true);
        if (shown) _loader.demote(shownKey);
    } else if (shown) {
        (void)_loader.get(*shown, true);
    }
    if (!_headingKey.isEmpty() && _headingKey != aheadKey && _headingKey != shownKey) _loader.demote(_headingKey);
    _headingKey = aheadKey;
}

void NeighbourPrefetch::holdBackground() {
    assertUiThread();
    // Keys that come in a burst pass over pages whose neighbours are never
    // needed. A single step lets them start well within its animation, so
    // that the next step finds its photo ready.
    _loader.holdBackground(true);
    if (_holdTimer) _scheduler.cancel(_holdTimer);
    _holdTimer = _scheduler.after(kHoldMs, [this] {
        _holdTimer = 0;
        _loader.holdBackground(false);
    });
}

}  // namespace tovalin
