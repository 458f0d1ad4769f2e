#include "src/player/video_view.h"

#include "src/player/mpv_api.h"
#include "src/player/player.h"

#include <QDebug>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

namespace tovalin {
namespace {

void* getProcAddress(void*, const char* name) {
    // libmpv asks while the view's context is current (bind() makes it so).
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// The X11 display lets libmpv use the hardware decoders' GL interop; without
// it hwdec "auto" still works, copying frames back.
void* x11Display() {
#if QT_CONFIG(xcb)
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->display();
#endif
    return nullptr;
}

}  // namespace

VideoView::VideoView(QWidget* parent) : QOpenGLWidget(parent) {}

VideoView::~VideoView() { setPlayer(nullptr); }

void VideoView::setPlayer(Player* player) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (player == _player) return;
    if (_player) {
        release();
        disconnect(_player, nullptr, this, nullptr);
        if (_player->videoView() == this) _player->setVideoView(nullptr);
    }
    _player = player;
    _reportedOpen = 0;
    if (_player) {
        if (auto* other = qobject_cast<VideoView*>(_player->videoView()); other && other != this)
            other->setPlayer(nullptr);
        _player->setVideoView(this);
        // The render context must be gone before the handle is destroyed.
        connect(_player, &Player::aboutToDispose, this, [this] { setPlayer(nullptr); });
        if (context()) bind();
    }
    update();
}

void VideoView::initializeGL() {
    // A reparented view gets a new context: the render context goes with the
    // old one and is made again here.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &VideoView::release, Qt::UniqueConnection);
    bind();
}

void VideoView::bind() {
    if (_render || !_player || !_player->isValid()) return;
    // A valid player means libmpv is loaded.
    const MpvApi* mpv = mpvApi();
    makeCurrent();
    mpv_opengl_init_params gl{&getProcAddress, nullptr};
    std::vector<mpv_render_param> params = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
    };
    if (void* display = x11Display()) params.push_back({MPV_RENDER_PARAM_X11_DISPLAY, display});
    params.push_back({MPV_RENDER_PARAM_INVALID, nullptr});
    const int rc = mpv->renderContextCreate(&_render, _player->handle(), params.data());
    if (rc < 0) {
        _render = nullptr;
        doneCurrent();
        qDebug().noquote() << "TVLN video view: no render context:" << mpv->errorString(rc);
        return;
    }
    mpv->renderContextSetUpdateCallback(_render, &VideoView::onRenderUpdate, this);
    doneCurrent();

    // Only now that the render context exists: vo "libmpv" without one would
    // fail the video (or open a window of its own). Not waited for: the
    // engine may be busy opening the file, and the engine takes the requests
    // in order, before any later one (release() included).
    applyPictureStyle();
    setLater("hwdec", QStringLiteral("auto"));
    setLater("vo", QStringLiteral("libmpv"));
}

void VideoView::setLater(const char* name, const QString& value) {
    const QString property = QString::fromLatin1(name);
    _player->setEnginePropertyAsync(property, value).then(this, [property](const PlayerResult& result) {
        if (!result.ok()) qDebug().noquote() << "TVLN video view:" << property << result.error;
    });
}

void VideoView::release() {
    if (!_render) return;
    const MpvApi* mpv = mpvApi();
    makeCurrent();
    // Back to the null output first, so that freeing the render context does
    // not take the player's video track down with it. The switch waits for
    // the engine's video thread, which may be waiting for this thread, the
    // one that renders, to take a frame (libmpv gives up only after a time-
    // out): the switch is made from a helper thread while this one keeps
    // taking frames, unrendered, until it is done.
    if (_player && _player->handle()) {
        mpv_handle* handle = _player->handle();
        std::atomic<bool> switched{false};
        std::thread helper([mpv, handle, &switched] {
            mpv->setPropertyString(handle, "vo", "null");
            switched.store(true);
        });
        int skip = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skip}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        while (!switched.load()) {
            if (mpv->renderContextUpdate(_render) & MPV_RENDER_UPDATE_FRAME)
                mpv->renderContextRender(_render, params);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        helper.join();
    }
    mpv->renderContextFree(_render);
    _render = nullptr;
    doneCurrent();
    _frameReady = false;
}

void VideoView::applyPictureStyle() {
    // White 32 px text on black at two-thirds opacity, centred, 16 px from
    // the sides and 24 px above the bottom, independent of the video's size.
    const qreal dpr = devicePixelRatioF();
    const std::pair<const char*, QString> style[] = {
        {"keepaspect", QStringLiteral("yes")},
        {"background", QStringLiteral("#000000")},
        {"sub-scale-by-window", QStringLiteral("no")},
        {"sub-font-size", QString::number(qRound(32 * dpr))},
        {"sub-color", QStringLiteral("#FFFFFFFF")},
        {"sub-back-color", QStringLiteral("#AA000000")},
        {"sub-border-size", QStringLiteral("0")},
        {"sub-shadow-offset", QStringLiteral("0")},
        {"sub-bold", QStringLiteral("no")},
        {"sub-spacing", QStringLiteral("0")},
        {"sub-justify", QStringLiteral("center")},
        {"sub-align-x", QStringLiteral("center")},
        {"sub-align-y", QStringLiteral("bottom")},
        {"sub-margin-x", QString::number(qRound(16 * dpr))},
        {"sub-margin-y", QString::number(qRound(24 * dpr))},
    };
    for (const auto& [name, value] : style) setLater(name, value);
}

void VideoView::onRenderUpdate(void* self) {
    // Runs on one of libmpv's threads: post, nothing else.
    auto* view = static_cast<VideoView*>(self);
    if (view->_updatePosted.exchange(true)) return;
    QMetaObject::invokeMethod(view, &VideoView::onUpdatePosted, Qt::QueuedConnection);
}

void VideoView::onUpdatePosted() {
    _updatePosted.store(false);
    if (!_render) return;
    makeCurrent();
    const std::uint64_t flags = mpvApi()->renderContextUpdate(_render);
    doneCurrent();
    if (flags & MPV_RENDER_UPDATE_FRAME) {
        _frameReady = true;
        update();
    }
}

void VideoView::paintGL() {
    if (!_render) {
        QOpenGLContext::currentContext()->functions()->glClearColor(0, 0, 0, 1);
        QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), qRound(width() * dpr), qRound(height() * dpr), 0};
    // Qt composes the widget's framebuffer bottom-up, like a window's.
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpvApi()->renderContextRender(_render, params);
    if (_frameReady) {
        _frameReady = false;
        if (_player && _player->openSerial() != _reportedOpen) {
            _reportedOpen = _player->openSerial();
            qDebug().noquote() << QStringLiteral("TVLN_PERF video_first_frame_ms=%1 (since its open)")
                                      .arg(_player->msSinceOpen());
        }
        emit frameDrawn();
    }
}

}  // namespace tovalin
