#include "src/viewer/video_pool.h"

#include "src/video_music/video_music_coordinator.h"
#include "src/platform/ui_thread.h"
#include "src/player/video_output.h"

#include <QDebug>
#include <algorithm>
#include <utility>

namespace tovalin {

namespace {

QFuture<PlayerResult> done(PlayerResult result = {}) { return QtFuture::makeReadyFuture(std::move(result)); }

QFuture<void> asVoid(QFuture<PlayerResult> future, QObject* context) {
    return continueOnUi(future, context, [](const PlayerResult&) {});
}

}  // namespace

VideoPool::VideoPool(VideoMusicCoordinator& coordinator, std::vector<std::pair<QString, QString>> engineOptions,
                     QObject* parent)
    : QObject(parent), _coordinator(coordinator), _engineOptions(std::move(engineOptions)) {
    _coordinator.setPlanListener(PlanHook{this});
}

VideoPool::~VideoPool() {
    if (_current) {
        _coordinator.videoLeft();
        _current.reset();
    }
    const auto* hook = _coordinator.planListener().target<PlanHook>();
    if (hook && hook->pool == this) _coordinator.clearPlanListener();
    // Players go in order; each lets go of its view before its handle.
    for (auto& slot : _slots) slot->player.reset();
}

PlayerConfig VideoPool::playerConfig(std::vector<std::pair<QString, QString>> engineOptions) {
    PlayerConfig config;
    config.title = QStringLiteral("Tovalin Player");
    config.logLevel = QStringLiteral("error");
    config.demuxerMaxBytes = kDemuxerCacheBytes;
    config.demuxerMaxBackBytes = kDemuxerCacheBytes;
    // No output of its own: its VideoOutput switches it to the render API.
    config.vo = QStringLiteral("null");
    config.allowedProtocols = defaultAllowedProtocols();
    config.options = std::move(engineOptions);
    return config;
}

bool VideoPool::isFatalVoError(const QString& prefix, const QString& level, const QString& text) {
    if (level != QLatin1String("fatal") && level != QLatin1String("error")) return false;
    if (prefix != QLatin1String("cplayer") && !prefix.startsWith(QLatin1String("vo"))) return false;
    return text.contains(QLatin1String("Failed initializing any suitable GPU context")) ||
           text.contains(QLatin1String("Error opening/initializing the selected video_out")) ||
           text.contains(QLatin1String("Error opening/initializing the VO window"));
}

void VideoPool::_init() {
    if (!_slots.empty()) return;
    for (int i = 0; i < kSize; ++i) _slots.push_back(_newSlot(i));
    qDebug().noquote() << "TVLN video output: gpu";
}

std::unique_ptr<VideoSlot> VideoPool::_newSlot(int index) {
    auto slot = std::make_unique<VideoSlot>();
    slot->index = index;
    slot->player = std::make_unique<Player>(playerConfig(_engineOptions));
    Player* player = slot->player.get();
    VideoSlot* raw = slot.get();
    connect(player, &Player::logMessage, this,
            [this](const QString& prefix, const QString& level, const QString& text) {
                if (isFatalVoError(prefix, level, text)) _onFatalVo(text.trimmed());
            });
    connect(player, &Player::playingChanged, this, [this, raw](bool playing) {
        if (playing && raw->path && raw->path == _current) emit started(*raw->path);
    });
    connect(player, &Player::completedChanged, this, [this, raw](bool completed) {
        if (completed) _completed(raw);
    });
    // A video repeats until a plan says otherwise.
    (void)player->setLoopMode(LoopMode::file);
    return slot;
}

QFuture<AcquireResult> VideoPool::lend(const QString& path) {
    assertOwnerThread(this);
    _init();
    const bool held = slotFor(path) != nullptr;
    const bool free = std::any_of(_slots.begin(), _slots.end(), [](const auto& s) { return !s->path; });
    const bool busy = _wanted || std::any_of(_slots.begin(), _slots.end(), [](const auto& s) { return s->opening; });
    if (!held && (!free || busy)) return QtFuture::makeReadyFuture(AcquireResult{});
    return acquire(path, false);
}

VideoSlot* VideoPool::slotFor(const QString& path) const {
    assertOwnerThread(this);
    for (const auto& slot : _slots)
        if (slot->path == path) return slot.get();
    return nullptr;
}

QFuture<PlayerResult> VideoPool::_sequence(std::vector<Step> steps) {
    QFuture<PlayerResult> chain = done();
    for (auto& step : steps) chain = continueOnUi(chain, this, [step](const PlayerResult&) { return step(); }).unwrap();
    return chain;
}

QFuture<AcquireResult> VideoPool::acquire(const QString& path, bool play) {
    assertOwnerThread(this);
    _init();
    // The video asked to become current keeps its player from here on, not
    // only once it is current: the screen preloads the next neighbour right
    // after asking, before this request is through.
    const quint64 request = play ? ++_playRequests : 0;
    if (play) {
        _wanted = path;
        // The video being left stops now, not once the next one is open: its
        // frames would take the cores the next one's open needs.
        if (_current && *_current != path)
            if (VideoSlot* leaving = slotFor(*_current)) (void)leaving->player->pause();
    }
    VideoSlot* slot = slotFor(path);
    QFuture<PlayerResult> opened = done();
    if (slot && slot->opening) {
        opened = _waitForOpen(slot);
    } else if (slot && slot->openError) {
        // It failed last time; the file may be readable now.
        opened = _open(slot, path);
    } else if (!slot) {
        std::vector<VideoSlot*> candidates;
        for (const auto& s : _slots)
            if (!s->path || (s->path != _current && s->path != _wanted)) candidates.push_back(s.get());
        std::stable_sort(candidates.begin(), candidates.end(), [](const VideoSlot* a, const VideoSlot* b) {
            if (a->path.has_value() != b->path.has_value()) return !a->path.has_value();
            return a->lastUsed < b->lastUsed;
        });
        if (candidates.empty()) {
            // Both players are spoken for: the current video's, which is
            // about to be left for the wanted one, goes first.
            for (const auto& s : _slots)
                if (s->path != _wanted) candidates.push_back(s.get());
        }
        slot = candidates.empty() ? _slots.front().get() : candidates.front();
        slot->path = path;
        slot->lastUsed = ++_useCounter;
        opened = _open(slot, path);
    }
    return continueOnUi(
               opened, this,
               [this, slot, path, play, request](const PlayerResult& r) -> QFuture<AcquireResult> {
                  // A later request to play another video, or a pauseAll,
                  // came meanwhile: this one only loads.
                  const bool playNow = play && request == _playRequests;
                  if (playNow) _wanted.reset();
                  if (slot->path != path) {
                      // Another video took the player meanwhile (its open
                      // stopped ours): not a fault of this file.
                      if (playNow) return acquire(path, true);
                      return QtFuture::makeReadyFuture(AcquireResult{slot, {}});
                  }
                  if (!r.ok()) return QtFuture::makeReadyFuture(AcquireResult{nullptr, r.error});
                  slot->lastUsed = ++_useCounter;
                  emit loaded(path);
                  if (!playNow) {
                      // The viewer may have moved on while it opened.
                      _letGoFar();
                      return QtFuture::makeReadyFuture(AcquireResult{slot, {}});
                  }
                  return _makeCurrent(slot, path);
              })
        .unwrap();
}

QFuture<PlayerResult> VideoPool::_open(VideoSlot* slot, const QString& path) {
    // Whoever waited for the open this one replaces learns that it stopped.
    for (const auto& waiter : std::exchange(slot->openWaiters, {})) {
        waiter->addResult(PlayerResult{QStringLiteral("stopped")});
        waiter->finish();
    }
    slot->opening = true;
    slot->openError.reset();
    // The player's picture output is made before its first open, once a view
    // has shown which OpenGL contexts to share with, so that the engine
    // starts its video output once for the player's life, and a neighbour
    // opened in advance has its first picture drawn before its page shows.
    (void)VideoOutput::of(slot->player.get());
    const quint64 serial = ++slot->openSerial;
    return continueOnUi(slot->player->open(path), this, [slot, serial](const PlayerResult& r) {
        if (serial != slot->openSerial) return r;
        slot->opening = false;
        if (!r.ok()) slot->openError = r.error;
        for (const auto& waiter : std::exchange(slot->openWaiters, {})) {
            waiter->addResult(r);
            waiter->finish();
        }
        return r;
    });
}

QFuture<PlayerResult> VideoPool::_waitForOpen(VideoSlot* slot) {
    // A future takes one continuation, and the open's is the pool's own.
    auto waiter = std::make_shared<QPromise<PlayerResult>>();
    waiter->start();
    slot->openWaiters.push_back(waiter);
    return waiter->future();
}

QFuture<AcquireResult> VideoPool::_makeCurrent(VideoSlot* slot, const QString& path) {
    const bool changed = _current != path;
    if (changed && _current) _coordinator.videoLeft();
    _current = path;
    // The video left may be pages away by now.
    if (changed) _letGoFar();
    std::vector<Step> steps;
    for (const auto& other : _slots)
        if (other.get() != slot) steps.push_back([p = other->player.get()] { return p->pause(); });
    if (changed) {
        steps.push_back([this, path] {
            _ended = false;
            return _applyPlan(_coordinator.videoShown(path));
        });
    }
    steps.push_back([p = slot->player.get()] { return p->play(); });
    return continueOnUi(_sequence(std::move(steps)), this,
                        [slot](const PlayerResult&) { return AcquireResult{slot, {}}; });
}

QFuture<PlayerResult> VideoPool::_applyPlan(const VideoPlan& plan) {
    VideoSlot* slot = _current ? slotFor(*_current) : nullptr;
    _setMuted(plan.muted);
    if (!slot) return done();
    Player* player = slot->player.get();
    return _sequence({[player, plan] { return player->setVolume(plan.muted ? 0 : 100); },
                      [player, plan] { return player->setLoopMode(plan.loop ? LoopMode::file : LoopMode::none); }});
}

void VideoPool::_setMuted(bool muted) {
    if (_muted == muted) return;
    _muted = muted;
    emit mutedChanged(muted);
}

QFuture<void> VideoPool::setMuted(bool muted) {
    assertOwnerThread(this);
    if (!_current) {
        _setMuted(muted);
        return QtFuture::makeReadyFuture();
    }
    return asVoid(_applyPlan(_coordinator.videoMuted(muted)), this);
}

QFuture<void> VideoPool::toggle(VideoSlot* slot) {
    assertOwnerThread(this);
    if (!slot || !slot->path) return QtFuture::makeReadyFuture();
    const QString path = *slot->path;
    if (path != _current) return continueOnUi(acquire(path, true), this, [](const AcquireResult&) {});
    Player* player = slot->player.get();
    if (_ended && !player->playing()) {
        return asVoid(_sequence({[this, path] {
                                     _ended = false;
                                     return _applyPlan(_coordinator.videoShown(path));
                                 },
                                 [player] { return player->seek(Player::Duration{0}); },
                                 [player] { return player->play(); }}),
                      this);
    }
    return asVoid(player->playOrPause(), this);
}

QFuture<void> VideoPool::pauseAll() {
    assertOwnerThread(this);
    // A video still on its way to becoming current stays paused.
    ++_playRequests;
    _wanted.reset();
    if (_current) _coordinator.videoLeft();
    _current.reset();
    _letGoFar();
    // Sent to every engine now, not one after another: each engine takes its
    // requests in order, so the play of a video made current right after this
    // (the next page) always comes after its pause. Chained, a slow answer
    // from one engine let a stale pause reach the other after its play.
    std::vector<Step> steps;
    for (const auto& slot : _slots) {
        QFuture<PlayerResult> sent = slot->player->pause();
        steps.push_back([sent] { return sent; });
    }
    return asVoid(_sequence(std::move(steps)), this);
}

void VideoPool::keepOnly(const QStringList& keep) {
    assertOwnerThread(this);
    _near = keep;
    _letGoFar();
}

void VideoPool::_letGoFar() {
    if (!_near) return;
    for (const auto& slot : _slots) {
        if (!slot->path || slot->opening || slot->path == _current || slot->path == _wanted) continue;
        if (_near->contains(*slot->path)) continue;
        const QString path = *std::exchange(slot->path, std::nullopt);
        slot->openError.reset();
        (void)slot->player->stop();
        emit letGo(path);
    }
}

void VideoPool::_completed(VideoSlot* slot) {
    if (!slot->path || slot->path != _current) return;
    _ended = true;
    _coordinator.videoEnded(*slot->path);
}

void VideoPool::_onFatalVo(const QString& text) {
    // The players keep their output: there is no other output to fall back to
    // on the desktop. The message is only passed on for diagnostics.
    emit fatalVideoOutput(text);
}

}  // namespace tovalin
