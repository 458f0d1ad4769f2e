#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <atomic>
#include <memory>
#include <optional>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
struct mpv_render_context;

namespace tovalin {

class Player;

// A video player's picture: libmpv's render API drawing into a texture of the
// output's own, in an OpenGL context that shares textures with the views; or,
// where OpenGL itself runs on the CPU (Mesa's llvmpipe, no GPU), into an image
// in memory (Drawing::software). There, emulating a GPU costs several full
// passes over every frame on the CPU, and the window's composition of OpenGL
// and plain widgets as much again: 1080p video kept two cores busy at 12
// frames a second, where converting the frame directly takes about 5 ms.
//
// One output lives as long as its player. It makes the render context once
// and switches the player from vo "null" to vo "libmpv" once: the engine's
// whole video output start-up (on a machine without a GPU mostly the
// renderer's shaders, several hundred ms) is paid once per player, not each
// time a page shows it. It draws every frame the engine has ready, whether a
// view shows it or not, so that a neighbour opened in advance already has its
// first picture when its page comes up. A VideoView only copies the texture.
//
// The share group: the context of the first view that asks, or the one any
// earlier output or view joined (all views of one window are in one group).
// A view in another group (another window) moves the output over.
//
// Threading: UI thread. libmpv's update callback only posts a queued call;
// all drawing happens on the UI thread.
class VideoOutput final : public QObject {
    Q_OBJECT
public:
    enum class Drawing { openGl, software };
    // How this process draws pictures: decided once, on the first call, from
    // the OpenGL renderer (software when it draws on the CPU or there is no
    // OpenGL). `setDrawing` chooses instead (nullopt: decide again); outputs
    // and views made before keep theirs.
    static Drawing drawing();
    static void setDrawing(std::optional<Drawing> drawing);

    // The output of `player`, made on the first call that can make it: the
    // player must be valid and a context to share with known (`shareWith`,
    // else the context of an earlier output or view). Null otherwise, or when
    // the render context could not be made (logged once per player).
    // Drawing in software needs no context.
    static VideoOutput* of(Player* player, QOpenGLContext* shareWith = nullptr);
    static VideoOutput* existing(const Player* player);
    // A view's context, for outputs made later for players that no view
    // shows yet (a neighbour opened in advance).
    static void noteViewContext(QOpenGLContext* context);

    ~VideoOutput() override;

    bool software() const { return _software; }
    // Always true in software: any view can show the image.
    bool sharesWith(const QOpenGLContext* context) const;
    // Joins the share group of `context`, keeping the player's file and video
    // track. Costs the output start-up again.
    bool moveTo(QOpenGLContext* context);

    // The picture drawn last: its texture (in the share group), its size in
    // device pixels, and the Player::openSerial() it was drawn for (0: none).
    unsigned texture() const;
    QSize textureSize() const;
    // In software: the picture drawn last, in device pixels (empty before the
    // first). Shares its pixels until the next picture is drawn.
    const QImage& image() const { return _image; }
    quint64 pictureOpen() const { return _pictureOpen; }
    // Counts the pictures drawn.
    quint64 pictureSerial() const { return _pictureSerial; }

    // The size the pictures are drawn at: the showing view's, in device
    // pixels, with its device pixel ratio for the subtitles. A view calls it
    // when it attaches and when it resizes; the current picture is drawn
    // again when the size changed or frames went undrawn meanwhile.
    void setPictureSize(QSize devicePixels, qreal devicePixelRatio);

signals:
    // A new picture is in the texture.
    void pictureReady();

private:
    VideoOutput(Player* player, bool software);
    bool create(QOpenGLContext* shareWith);
    void startOutput(bool withoutGpu);
    void renderPicture();
    void destroy(bool keepVideo);
    void draw(bool redraw);
    void applyStyle();
    void setLater(const char* name, const QString& value);
    static void onRenderUpdate(void* self);
    void onUpdatePosted();

    Player* _player;
    const bool _software;
    QImage _image;
    std::unique_ptr<QOpenGLContext> _context;
    std::unique_ptr<QOffscreenSurface> _surface;
    std::unique_ptr<QOpenGLFramebufferObject> _fbo;
    mpv_render_context* _render = nullptr;
    QSize _size;
    qreal _dpr = 1.0;
    qreal _styledDpr = 0.0;
    quint64 _pictureOpen = 0;
    quint64 _pictureSerial = 0;
    bool _failed = false;
    bool _stale = false;  // frames were taken undrawn since the last picture
    std::atomic<bool> _updatePosted{false};
};

}  // namespace tovalin
