#pragma once

#include <QOpenGLWidget>
#include <QPointer>
#include <atomic>

struct mpv_render_context;

namespace tovalin {

class Player;

// Draws a Player's video through libmpv's render API: the picture fitted
// inside the widget keeping its aspect ratio, black around it, subtitles in
// the program's style.
//
// A video player is created with vo "null". Once this view has its OpenGL
// context it creates the render context on the player's handle, and only then
// switches the player to vo "libmpv" with hwdec "auto"; on detach it switches
// back to "null" before freeing the render context, so the player keeps its
// file and its video track in between. A view attached before the player's
// first file therefore has the engine drawing into it from the first frame; a
// view attached later takes over the picture of what is playing.
//
// One player has at most one view (libmpv allows one render context per
// handle): attaching a player to a second view detaches it from the first.
//
// Threading: UI thread. libmpv's update callback only posts a queued
// repaint; all rendering happens in paintGL.
class VideoView final : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // Shows `player`'s video; nullptr shows black. The view lets go by itself
    // when the player is disposed.
    void setPlayer(Player* player);
    Player* player() const { return _player; }

    // A render context is bound to the player now.
    bool isRendering() const { return _render != nullptr; }

signals:
    // A paint drew a video frame the engine had ready. The first frame drawn
    // of each file the player opens is also written to the debug log as
    // "TVLN_PERF video_first_frame_ms=" with the time since its open.
    void frameDrawn();

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    static void onRenderUpdate(void* self);
    void onUpdatePosted();
    void bind();
    void release();
    void applyPictureStyle();
    void setLater(const char* name, const QString& value);

    QPointer<Player> _player;
    mpv_render_context* _render = nullptr;
    bool _frameReady = false;
    quint64 _reportedOpen = 0;
    std::atomic<bool> _updatePosted{false};
};

}  // namespace tovalin
