#pragma once

#include "src/video_music/video_plan.h"
#include "src/player/player.h"
#include "src/player/player_config.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tovalin {

class VideoMusicCoordinator;

// One pooled player. The pool owns it for its whole life; `path` is set by
// VideoPool::acquire and cleared only when the pool lets the video go (see
// VideoPool::keepOnly), so a slot keeps its last media (paused) until it is
// reused or the viewer moves away from it.
struct VideoSlot {
    int index = 0;
    std::unique_ptr<Player> player;
    std::optional<QString> path;
    quint64 lastUsed = 0;
    // The open of `path`: under way (other acquires of the path wait for
    // it, each through a promise of its own), or failed with this text (the
    // next acquire of the path opens it again).
    bool opening = false;
    std::optional<QString> openError;
    quint64 openSerial = 0;
    std::vector<std::shared_ptr<QPromise<PlayerResult>>> openWaiters;
};

// What acquire() gives: the slot, or why the video cannot be played.
struct [[nodiscard]] AcquireResult {
    VideoSlot* slot = nullptr;
    QString error;
    bool ok() const { return slot != nullptr && error.isEmpty(); }
};

// The viewer's two video players, lent to video pages: one for the video on
// screen, one for a preloaded neighbour. Never more than two players exist,
// and the current video's player is never taken for another video. The pool
// keeps one video current, pauses the others, applies the mute and loop plan
// the coordinator gives for the current video and tells the coordinator when
// that video is left or has ended.
//
// The players are made on the first acquire(). Each engine request is
// awaited before the next, so the operations are asynchronous and interleave
// only between requests. A slot's path and use stamp are set before its open
// is awaited, so a second acquire meanwhile takes the other player.
//
// Threading: UI thread only. Destroying the pool leaves the current video,
// drops its plan listener (if still its own) and disposes the players.
class VideoPool final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSize = 2;
    static constexpr qint64 kDemuxerCacheBytes = 16 * 1024 * 1024;

    // `engineOptions` are added to every player's configuration (tests pass
    // "ao" "null").
    explicit VideoPool(VideoMusicCoordinator& coordinator,
                       std::vector<std::pair<QString, QString>> engineOptions = {}, QObject* parent = nullptr);
    ~VideoPool() override;

    // The slot holding `path`, loading it (paused) into the least recently
    // used player that is not the current video's, nor the player of a video
    // asked to become current meanwhile. With `play` the path also becomes
    // the current video and plays, unless a later request to play, or
    // pauseAll(), came before it was loaded (it is then only loaded). Fails
    // with the engine's text when the file cannot be opened; the slot then
    // keeps the path. When another video took the player before the open
    // was through, the slot comes back holding that other video (a page
    // shows its placeholder), or, for the video to play, another player is
    // taken for it.
    QFuture<AcquireResult> acquire(const QString& path, bool play);
    // For a page that is not current: the slot holding `path`, else `path`
    // loaded into a player that holds nothing yet. When every player holds
    // another video it evicts none, and while another video opens or is on
    // its way to becoming current it opens none (the result has neither slot
    // nor error); the page then waits for loaded(). The pager builds pages
    // beyond the one it moves to: those must not take the player of the
    // neighbour the screen preloaded, nor the cores of the video on screen.
    // Two engines starting their audio at once can also deadlock inside
    // JACK1's client library, the last output tried when no other answers.
    QFuture<AcquireResult> lend(const QString& path);
    VideoSlot* slotFor(const QString& path) const;
    // Plays or pauses `slot`: makes it current first if it is not, and
    // restarts it from the beginning if it had ended.
    QFuture<void> toggle(VideoSlot* slot);
    // Leaves the current video and pauses every player.
    QFuture<void> pauseAll();
    // The viewer is near the videos `keep` only, until the next call: a
    // player holding another video stops and holds nothing, now or once that
    // video stops being current, asked to become current or opening. A
    // paused player keeps its file, its caches, its decoder threads and a
    // stream on the system's mixer; kept for a video pages away, those would
    // depend on where the user has been. Until the first call every video
    // is kept.
    void keepOnly(const QStringList& keep);
    // Mutes or unmutes the current video through the coordinator; with no
    // current video only the muted flag changes.
    QFuture<void> setMuted(bool muted);

    bool muted() const { return _muted; }
    const std::optional<QString>& current() const { return _current; }
    bool ended() const { return _ended; }
    // Empty until the first acquire().
    const std::vector<std::unique_ptr<VideoSlot>>& playerSlots() const { return _slots; }

    // The engine reports that no video output could be opened.
    static bool isFatalVoError(const QString& prefix, const QString& level, const QString& text);
    // The player configuration of a pooled player.
    static PlayerConfig playerConfig(std::vector<std::pair<QString, QString>> engineOptions = {});

signals:
    // The pool's listeners (video pages) attach again. Nothing here changes
    // the players' output, so this is not emitted on this system.
    void changed();
    void mutedChanged(bool muted);
    // A player has finished opening `path` for an acquire().
    void loaded(const QString& path);
    // The pool stopped the player that held `path` (see keepOnly).
    void letGo(const QString& path);
    // The current video, `path`, plays: its first frame is ready.
    void started(const QString& path);
    // A fatal video-output message, trimmed. The players keep their output.
    void fatalVideoOutput(const QString& text);

private:
    using Step = std::function<QFuture<PlayerResult>()>;

    // Stored as the coordinator's plan listener, so that the pool can tell
    // whether the listener set there is still its own.
    struct PlanHook {
        VideoPool* pool;
        void operator()(const VideoPlan& plan) const { (void)pool->_applyPlan(plan); }
    };

    void _init();
    std::unique_ptr<VideoSlot> _newSlot(int index);
    QFuture<PlayerResult> _applyPlan(const VideoPlan& plan);
    QFuture<PlayerResult> _sequence(std::vector<Step> steps);
    QFuture<AcquireResult> _makeCurrent(VideoSlot* slot, const QString& path);
    QFuture<PlayerResult> _open(VideoSlot* slot, const QString& path);
    static QFuture<PlayerResult> _waitForOpen(VideoSlot* slot);
    void _completed(VideoSlot* slot);
    void _onFatalVo(const QString& text);
    void _setMuted(bool muted);
    void _letGoFar();

    VideoMusicCoordinator& _coordinator;
    std::vector<std::pair<QString, QString>> _engineOptions;
    std::vector<std::unique_ptr<VideoSlot>> _slots;
    std::optional<QString> _current;
    // The video of the latest acquire(..., true) still under way, and a
    // count of such requests (pauseAll counts too): only the latest one
    // makes its video current.
    std::optional<QString> _wanted;
    quint64 _playRequests = 0;
    quint64 _useCounter = 0;
    std::optional<QStringList> _near;
    bool _ended = false;
    bool _muted = false;
};

}  // namespace tovalin
