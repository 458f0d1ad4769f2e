#pragma once

#include "src/player/player_config.h"

#include <QString>

struct mpv_handle;

namespace tovalin {

struct MpvApi;

// A new engine handle with every option a player needs set: the fixed ones
// (paused, idle, kept open, no scripts, no terminal, no media keys), those
// of `config`, the audio outputs this build knows and the protocol
// whitelist. Not yet initialised, so the player can observe properties and
// set its wakeup callback first. Null when the engine cannot be made or an
// option is refused; `error` then says why (also logged) and nothing is left
// behind.
//
// Owner thread: the calling player's.
mpv_handle* makeEngine(const MpvApi& mpv, const PlayerConfig& config, QString& error);

}  // namespace tovalin
