#pragma once

#include "src/music/audio_backend.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tovalin {

class Player;
class Scheduler;

// "output" when libmpv's error text says no audio output could be opened,
// "format" when it says the file cannot be decoded, else "read".
QString audioErrorReason(const QString& text);

// The audio backend over two libmpv players: the active one holds the
// current track, the spare one warms the next track (opened and briefly
// played at volume zero) so that loading it only swaps the players. Adds the
// two guards libmpv lacks: a watchdog for a track that never starts, and no
// "ended" right after an error.
//
// Threading: UI thread, like the players; every delay goes through the
// injected scheduler. Created once and kept. Its players, and with them
// libmpv, are made when a track is first loaded, played or warmed: opening
// the music screen, restoring the saved queue or setting the volume loads
// nothing. They then live as long as the backend.
class MpvAudioBackend final : public QObject, public AudioBackend {
    Q_OBJECT
public:
    // `engineOptions` are added to both players' configuration (tests pass
    // "ao" "null").
    explicit MpvAudioBackend(Scheduler& scheduler,
                             std::vector<std::pair<QString, QString>> engineOptions = {},
                             QObject* parent = nullptr);
    ~MpvAudioBackend() override;

    QFuture<void> load(const MusicTrack& track) override;
    QFuture<void> play() override;
    void pause() override;
    QFuture<void> seek(Duration position) override;
    double volume() const override { return _volume; }
    void setVolume(double volume) override;
    QFuture<void> preload(const std::optional<MusicTrack>& track) override;
    void unload() override;
    std::optional<Duration> duration() const override;
    Duration position() const override { return _position; }
    void setLevelling(Levelling levelling) override;
    Levelling levelling() const { return _levelling; }

    // Read-only views of the players, for diagnostics, tests and
    // benchmarks (made by the first call if need be).
    const Player& activePlayer() const;
    const Player& sparePlayer() const;
    bool hasPlayers() const { return _first != nullptr; }

private:
    static QString _key(const MusicTrack& track);
    void _ensurePlayers();
    std::unique_ptr<Player> _newPlayer(const std::vector<std::pair<QString, QString>>& engineOptions);
    void _listen(Player* player);
    bool _current(const Player* player) const { return player == _active && _trackLoaded; }
    QFuture<void> _finishLoad(const MusicTrack& track, const QString& key);
    QFuture<void> _warm(Player* player, const MusicTrack& track, const QString& key);
    QFuture<void> _waitForDuration();
    QFuture<void> _waitAtMost(QFuture<void> future, qint64 ms);
    // Finishes when `signal` leaves `done()` true, when `also` fires, or after
    // `ms`, whichever comes first.
    template <typename Signal, typename Done, typename Also>
    QFuture<void> _waitForPlayer(Player* player, Signal signal, Done done, qint64 ms, Also also);
    void _watchPlay(int token, Player* player);
    bool _errorWithin(qint64 ms) const;

    Scheduler& _scheduler;
    std::vector<std::pair<QString, QString>> _engineOptions;
    std::unique_ptr<Player> _first;
    std::unique_ptr<Player> _second;
    Player* _active = nullptr;
    Player* _spare = nullptr;
    std::optional<QString> _spareKey;
    double _volume = 0.9;
    Levelling _levelling = Levelling::off;
    Duration _position{0};
    bool _trackLoaded = false;
    std::optional<qint64> _lastErrorAt;
    bool _swapped = false;
    int _playToken = 0;
    // The token of the play() whose track was then reported playing.
    int _startedToken = -1;
    std::optional<QFuture<void>> _warming;
    bool _warmingDone = true;
    int _warmGeneration = 0;
    // Scheduled callbacks hold a weak reference and do nothing once the
    // backend is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tovalin
