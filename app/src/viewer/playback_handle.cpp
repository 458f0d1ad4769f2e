/*
 * Binds a player to the set of functions that the video controls call, and passes its change
 * signals on. The getters and the seek hold a guarded pointer, so they stay callable after the
 * player is gone.
 */
#include "src/viewer/playback_handle.h"

#include "src/player/player.h"

#include <QPointer>

namespace tovalin {

PlaybackHandle::PlaybackHandle(Ops ops, QObject* parent) : QObject(parent), _ops(std::move(ops)) {}

PlaybackHandle* PlaybackHandle::of(Player* player, std::function<void()> toggle, QObject* parent) {
    // The player belongs to the pool and may go first; the handle then reads
    // a stopped player.
    QPointer<Player> p(player);
    Ops ops;
    ops.isPlaying = [p] { return p && p->playing(); };
    ops.position = [p] { return p ? p->position() : Duration{0}; };
    ops.duration = [p] { return p ? p->duration() : Duration{0}; };
    // Handed on as given: the guard on the player does not cover it, so whatever it captures must
    // outlive the handle.
    ops.toggle = std::move(toggle);
    ops.seek = [p](Duration position) {
        if (p) (void)p->seek(position);
    };
    auto* handle = new PlaybackHandle(std::move(ops), parent);
    // Without a player there is nothing to connect, and the handle reports stopped at position
    // zero.
    if (player) {
        connect(player, &Player::playingChanged, handle, &PlaybackHandle::playingChanged);
        connect(player, &Player::positionChanged, handle, &PlaybackHandle::positionChanged);
    }
    return handle;
}

}  // namespace tovalin
