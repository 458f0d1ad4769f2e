#pragma once

#include <QObject>
#include <chrono>
#include <functional>

namespace tovalin {

class Player;

// What the video controls may see and do of one player: its playing state
// and position as signals and getters, its duration, the play/pause action
// the viewer chose and a seek. Built by of(); tests build one over fakes.
// UI thread only.
class PlaybackHandle final : public QObject {
    Q_OBJECT
public:
    using Duration = std::chrono::microseconds;

    struct Ops {
        std::function<bool()> isPlaying;
        std::function<Duration()> position;
        std::function<Duration()> duration;  // zero while unknown
        std::function<void()> toggle;
        std::function<void(Duration)> seek;
    };

    explicit PlaybackHandle(Ops ops, QObject* parent = nullptr);

    // A handle over `player` whose streams are the player's own; `toggle` is
    // the action of the play/pause button.
    static PlaybackHandle* of(Player* player, std::function<void()> toggle, QObject* parent = nullptr);

    bool isPlaying() const { return _ops.isPlaying ? _ops.isPlaying() : false; }
    Duration position() const { return _ops.position ? _ops.position() : Duration{0}; }
    Duration duration() const { return _ops.duration ? _ops.duration() : Duration{0}; }
    void toggle() const {
        if (_ops.toggle) _ops.toggle();
    }
    void seek(Duration position) const {
        if (_ops.seek) _ops.seek(position);
    }

signals:
    void playingChanged(bool playing);
    void positionChanged(std::chrono::microseconds position);

private:
    Ops _ops;
};

}  // namespace tovalin
