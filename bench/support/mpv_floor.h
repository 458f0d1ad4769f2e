#pragma once
// The floor the playback benchmarks compare against: libmpv alone on one
// handle, no Qt and none of our code, timed from loadfile to the engine's
// playback restart (the first frame or the first audio going out).

#include "src/player/mpv_api.h"
#include "src/player/player_config.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QString>
#include <mpv/client.h>
#include <optional>
#include <utility>
#include <vector>

namespace tovalin::bench {

class MpvFloor {
public:
    using Options = std::vector<std::pair<QByteArray, QByteArray>>;

    explicit MpvFloor(const Options& options) : _mpv(*mpvApi()), _h(_mpv.create()) {
        for (const auto& [name, value] : options) _mpv.setOptionString(_h, name.constData(), value.constData());
        _mpv.initialize(_h);
    }
    ~MpvFloor() { _mpv.terminateDestroy(_h); }
    MpvFloor(const MpvFloor&) = delete;
    MpvFloor& operator=(const MpvFloor&) = delete;

    // Milliseconds from loadfile (replacing what plays) to the playback
    // restart; none when the file fails or takes over `timeoutMs`. With
    // `stopAfter` the engine is emptied again, so that the next file starts
    // from nothing.
    std::optional<double> loadToRestart(const QString& file, bool stopAfter, int timeoutMs = 10000) {
        while (_mpv.waitEvent(_h, 0)->event_id != MPV_EVENT_NONE) {
        }
        const QByteArray path = file.toUtf8();
        QElapsedTimer timer;
        timer.start();
        const char* cmd[] = {"loadfile", path.constData(), "replace", nullptr};
        _mpv.command(_h, cmd);
        for (;;) {
            const double left = static_cast<double>(timeoutMs - timer.elapsed()) / 1000.0;
            const mpv_event* event = _mpv.waitEvent(_h, left > 0 ? left : 0);
            if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) break;
            if (event->event_id == MPV_EVENT_END_FILE &&
                static_cast<mpv_event_end_file*>(event->data)->reason == MPV_END_FILE_REASON_ERROR)
                return std::nullopt;
            if (timer.elapsed() > timeoutMs) return std::nullopt;
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (stopAfter) {
            const char* stop[] = {"stop", nullptr};
            _mpv.command(_h, stop);
        }
        return ms;
    }

    // The audio outputs our players try (PlayerConfig's default), as one
    // "ao" value for this libmpv: the names it lacks are left out.
    static QByteArray playersAudioOutputs() {
        const MpvApi& mpv = *mpvApi();
        mpv_handle* h = mpv.create();
        QByteArrayList known;
        for (const QString& name : defaultAudioOutputs())
            if (mpv.setOptionString(h, "ao", name.toUtf8().constData()) >= 0) known << name.toUtf8();
        mpv.terminateDestroy(h);
        return known.join(',');
    }

private:
    const MpvApi& _mpv;
    mpv_handle* _h;
};

}  // namespace tovalin::bench
