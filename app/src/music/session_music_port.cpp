/*
 * Forwards each call to the session's queue controller, looked up anew every time, so nothing is
 * cached here.
 */
#include "src/music/session_music_port.h"

#include "src/music/music_session.h"
#include "src/music/queue_controller.h"

namespace tovalin {

bool SessionMusicPort::playing() const { return _session.controller().playing(); }

void SessionMusicPort::pause() { _session.controller().pause(); }

void SessionMusicPort::resume() { _session.controller().resume(); }

}  // namespace tovalin
