#pragma once

#include "src/player/player_config.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

struct mpv_handle;
struct mpv_event;

namespace tovalin {

struct MpvApi;

// The outcome of one engine request: empty on success, else libmpv's error
// text ("unrecognized file format", "loading failed", ...).
struct [[nodiscard]] PlayerResult {
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// One libmpv player, as the video pool and the audio backend use it.
//
// Threading: the object lives on the UI thread and every call is made there.
// libmpv runs its own threads; its wakeup callback only posts a queued call,
// and that call drains the event queue on the UI thread, so every signal is
// emitted on the UI thread and the state getters are plain reads of what the
// events said last (they never block on the engine).
//
// Requests are asynchronous: a returned future finishes (never throws, never
// cancelled while the player lives) when libmpv answered the request.
//
// A file is opened paused and kept open at its end (keep-open), so that
// after the end a seek and a play start it again without reopening.
//
// A video player's VideoOutput holds a render context on its handle; it is
// told to let go through aboutToDispose() before the handle is destroyed.
class Player final : public QObject {
    Q_OBJECT
public:
    using Duration = std::chrono::microseconds;

    explicit Player(const PlayerConfig& config, QObject* parent = nullptr);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // False when libmpv could not be loaded ("libmpv could not be loaded:
    // ..."), could not be created or refused the configuration; every
    // request then fails with initError(), and open() also signals error().
    bool isValid() const { return _handle != nullptr; }
    QString initError() const { return _initError; }

    // Sets an engine property to a text value and waits until libmpv took it.
    // Named so that it is not mistaken for QObject::setProperty.
    PlayerResult setEngineProperty(const QString& name, const QString& value);
    // The same without waiting: the engine takes it after the requests made
    // before it, and the UI thread is not held up while the engine is busy
    // (opening a file, say).
    QFuture<PlayerResult> setEnginePropertyAsync(const QString& name, const QString& value);

    // Opens `path` paused, replacing whatever was open. Finishes when the file
    // is loaded, or fails with libmpv's error text: its last error message
    // for the file ("Failed to recognize file format."), else its error code's
    // text ("loading failed"); "stopped" when another open or stop() replaced
    // it first.
    QFuture<PlayerResult> open(const QString& path);

    QFuture<PlayerResult> play();
    QFuture<PlayerResult> pause();
    // Pauses when playing() and plays otherwise.
    QFuture<PlayerResult> playOrPause();
    // Closes the file; the player is empty afterwards.
    QFuture<PlayerResult> stop();
    QFuture<PlayerResult> seek(Duration position);
    // 0 to 100; values outside are clamped.
    QFuture<PlayerResult> setVolume(double volume);
    QFuture<PlayerResult> setLoopMode(LoopMode mode);

    // A file is loaded, has started (its first frame or sample is ready) and
    // is not paused.
    bool playing() const { return _playing; }
    // The file of the last open() is loaded (the engine said so), and the
    // engine has set up its video output for it: every frame from then on is
    // the file's own.
    bool loaded() const { return _loaded; }
    bool videoReconfigured() const { return _videoReconfigured; }
    bool completed() const { return _completed; }
    Duration position() const { return _position; }
    // Zero while unknown.
    Duration duration() const { return _duration; }
    double volume() const { return _volume; }
    // The path of the last open(), empty before the first and after stop().
    QString path() const { return _path; }
    // Counts the open() calls, so that a view can tell one file from the
    // next; and the time since the last one, for the first-frame figure.
    quint64 openSerial() const { return _openSerial; }
    qint64 msSinceOpen() const { return _openedAt.isValid() ? _openedAt.elapsed() : -1; }

    // For VideoOutput and VideoView only: the engine handle the render
    // context is made on, and the view showing this player now (at most one).
    mpv_handle* handle() const { return _handle; }
    QObject* videoView() const { return _videoView; }
    void setVideoView(QObject* view) { _videoView = view; }

signals:
    void playingChanged(bool playing);
    // True when the current file played to its end; false again when it is
    // seeked back, replaced or stopped.
    void completedChanged(bool completed);
    void positionChanged(std::chrono::microseconds position);
    void durationChanged(std::chrono::microseconds duration);
    // The current file failed (it could not be opened or its playback
    // aborted); one signal per failed file, with the text open() gives.
    void error(const QString& text);
    // Engine messages at or above the configured level; `text` as libmpv
    // wrote it (with its trailing newline).
    void logMessage(const QString& prefix, const QString& level, const QString& text);
    // Emitted first thing in the destructor, while the handle still exists.
    void aboutToDispose();

private:
    struct PendingOpen {
        std::uint64_t reply = 0;
        // Playlist entry of the open, from the command's reply; 0 until then.
        std::int64_t entryId = 0;
        QPromise<PlayerResult> promise;
    };

    // A file that ended with an error, reported at the end of the drain.
    struct Failure {
        std::int64_t entryId = 0;
        int code = 0;
        bool current = false;
    };

    static void onWakeup(void* self);
    void reportFailure();
    void drainEvents();
    void handleEvent(const mpv_event& event);
    void handleCommandReply(const mpv_event& event);
    void handlePropertyChange(const mpv_event& event);
    void handleEndFile(const mpv_event& event);
    void finishOpen(const PlayerResult& result);
    void updatePlaying();
    void setCompleted(bool completed);
    void resetFileState();

    std::uint64_t nextReply() { return ++_replySeq; }
    QFuture<PlayerResult> track(int rc, std::uint64_t reply);
    QFuture<PlayerResult> command(std::initializer_list<QByteArray> args);
    QFuture<PlayerResult> setFlag(const char* name, bool value);

    // libmpv, loaded by the first player made; null when it could not be.
    const MpvApi* _mpv = nullptr;
    mpv_handle* _handle = nullptr;
    QString _initError;
    std::atomic<bool> _wakeupPosted{false};

    std::uint64_t _replySeq = 0;
    std::uint64_t _pauseReply = 0;  // the latest pause request
    std::map<std::uint64_t, QPromise<PlayerResult>> _replies;
    std::optional<PendingOpen> _open;
    std::optional<Failure> _failure;
    QString _lastErrorLog;
    QTimer _failureTimer;

    // What the engine last reported for the current playlist entry.
    std::int64_t _entryId = 0;
    bool _loaded = false;
    bool _videoReconfigured = false;
    bool _started = false;
    bool _paused = true;
    bool _wantPaused = true;
    bool _playing = false;
    bool _completed = false;
    bool _durationAsked = true;
    Duration _position{0};
    Duration _duration{0};
    double _volume = 100.0;
    QString _path;
    quint64 _openSerial = 0;
    QElapsedTimer _openedAt;
    QPointer<QObject> _videoView;
};

}  // namespace tovalin
