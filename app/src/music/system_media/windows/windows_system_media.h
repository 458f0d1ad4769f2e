#pragma once

// Built for Windows only (see app/CMakeLists.txt); Linux builds use the MPRIS
// player behind the same interface.

#include "src/music/system_media/system_media.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace tovalin {

// The System Media Transport Controls of Windows (the media overlay, the
// lock screen and the hardware media keys), bound to the main window.
//
// The controls stay off until the first state with a current track; then the
// title, album and cover are pushed when one of them changes, the status when
// it flips and the timeline once per whole second of position. An emptied
// queue clears them and switches them off. The buttons play, pause, stop,
// next, previous, fast forward and rewind come back as media commands; record
// and the channel buttons are ignored.
//
// Owned by the UI thread. The OS raises button presses on a thread of its
// own; they are posted to the UI thread and dropped once this object is gone.
// Calls on the controls after start() are fire and forget: their failures are
// swallowed, as there is nobody to tell.
class WindowsSystemMedia final : public SystemMedia {
public:
    // Fails with the system's text when the controls cannot be had (no
    // Windows Runtime, no main window yet, a system without SMTC).
    static SystemMedia::Start start(SystemMediaHandlers handlers);
    ~WindowsSystemMedia() override;

    void update(const SystemMediaState& state) override;

private:
    struct Controls;  // the Windows Runtime objects, kept out of this header

    explicit WindowsSystemMedia(std::unique_ptr<Controls> controls);
    void _pushMetadata(const NowPlaying& nowPlaying);
    void _showThumbnail(const QString& artUri, quint64 generation);
    void _commit(quint64 generation);

    std::unique_ptr<Controls> _controls;
    QString _lastKey;  // empty while the controls are off
    std::optional<bool> _lastPlaying;
    qint64 _lastSecond = -1;
    // Moves on with every metadata push, so that a cover that finishes
    // opening after the next push is not shown with the wrong track.
    quint64 _metadataGeneration = 0;
    // Work posted back to the UI thread holds a weak reference and does
    // nothing once this object is gone.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tovalin
