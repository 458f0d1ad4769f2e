#include "src/player/video_output.h"
#include "src/platform/ui_thread.h"

#include "src/player/mpv_api.h"
#include "src/player/player.h"

#include <QDebug>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QPointer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace tovalin {
namespace {

// Every output alive, and the context of the view seen last: where an output
// made for a player no view shows yet joins its share group.
std::vector<VideoOutput*>& liveOutputs() {
    static std::vector<VideoOutput*> outputs;
    return outputs;
}

QPointer<QOpenGLContext>& lastViewContext() {
    static QPointer<QOpenGLContext> context;
    return context;
}

void* getProcAddress(void*, const char* name) {
    // libmpv asks while the output's context is current.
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

// Mesa's llvmpipe and softpipe, and other renderers drawing on the CPU.
bool isSoftwareRenderer(QOpenGLContext* context) {
    const auto* renderer = reinterpret_cast<const char*>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swiftshader") ||
           name.contains("software");
}

// Until a view says otherwise: the viewer fills the screen.
QSize screenPixels(qreal* dpr) {
    QScreen* screen = QGuiApplication::primaryScreen();
    *dpr = screen ? screen->devicePixelRatio() : 1.0;
    return screen ? screen->size() * *dpr : QSize(1920, 1080);
}

std::optional<VideoOutput::Drawing>& chosenDrawing() {
    static std::optional<VideoOutput::Drawing> drawing;
    return drawing;
}

VideoOutput::Drawing detectDrawing() {
    // Qt's offscreen platform may make OpenGL contexts, but its widgets never
    // show them.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        qDebug().noquote() << "TVLN video output: drawn in software (offscreen platform)";
        return VideoOutput::Drawing::software;
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) {
        qDebug().noquote() << "TVLN video output: drawn in software (no OpenGL)";
        return VideoOutput::Drawing::software;
    }
    const bool software = isSoftwareRenderer(&context);
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    qDebug().noquote() << QStringLiteral("TVLN video output: drawn %1 (%2)")
                              .arg(software ? QStringLiteral("in software") : QStringLiteral("through OpenGL"),
                                   QString::fromUtf8(renderer ? renderer : "unknown renderer"));
    context.doneCurrent();
    return software ? VideoOutput::Drawing::software : VideoOutput::Drawing::openGl;
}

// The image's rows and first pixel on 64 bytes, as libmpv's converters want
// them (otherwise it may copy every frame once more).
QImage alignedImage(QSize size) {
    const qsizetype stride = (qsizetype(size.width()) * 4 + 63) / 64 * 64;
    // Aligned operator new rather than std::aligned_alloc, which MSVC lacks.
    void* pixels = ::operator new(size_t(stride * size.height()), std::align_val_t(64), std::nothrow);
    if (!pixels) return {};
    return QImage(static_cast<uchar*>(pixels), size.width(), size.height(), stride, QImage::Format_RGB32,
                  [](void* p) { ::operator delete(p, std::align_val_t(64)); }, pixels);
}

}  // namespace

VideoOutput::Drawing VideoOutput::drawing() {
    assertUiThread();
    if (!chosenDrawing()) chosenDrawing() = detectDrawing();
    return *chosenDrawing();
}

void VideoOutput::setDrawing(std::optional<Drawing> drawing) { chosenDrawing() = drawing; }

VideoOutput* VideoOutput::existing(const Player* player) {
    return player ? player->findChild<VideoOutput*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void VideoOutput::noteViewContext(QOpenGLContext* context) { lastViewContext() = context; }

VideoOutput* VideoOutput::of(Player* player, QOpenGLContext* shareWith) {
    if (!player || !player->isValid()) return nullptr;
    assertOwnerThread(player);
    if (VideoOutput* output = existing(player)) return output->_failed ? nullptr : output;
    const bool software = drawing() == Drawing::software;
    QOpenGLContext* share = nullptr;
    if (!software) {
        share = shareWith ? shareWith : QOpenGLContext::globalShareContext();
        if (!share) share = lastViewContext();
        if (!share) {
            for (VideoOutput* other : liveOutputs())
                if (other->_context) {
                    share = other->_context.get();
                    break;
                }
        }
        if (!share) return nullptr;
    }
    auto* output = new VideoOutput(player, software);
    if (!output->create(share)) {
        output->_failed = true;
        return nullptr;
    }
    return output;
}

VideoOutput::VideoOutput(Player* player, bool software) : QObject(player), _player(player), _software(software) {
    _size = screenPixels(&_dpr);
    liveOutputs().push_back(this);
    // The render context must be gone before the handle is destroyed.
    connect(player, &Player::aboutToDispose, this, [this] { destroy(false); });
}

VideoOutput::~VideoOutput() {
    destroy(false);
    std::erase(liveOutputs(), this);
}

bool VideoOutput::sharesWith(const QOpenGLContext* context) const {
    if (_software) return true;
    return _context && context && QOpenGLContext::areSharing(_context.get(), const_cast<QOpenGLContext*>(context));
}

bool VideoOutput::moveTo(QOpenGLContext* context) {
    if (sharesWith(context)) return true;
    destroy(true);
    _failed = !create(context);
    return !_failed;
}

bool VideoOutput::create(QOpenGLContext* shareWith) {
    const MpvApi* mpv = mpvApi();
    auto fail = [&](const QString& why) {
        qDebug().noquote() << "TVLN video output: no picture:" << why;
        _render = nullptr;
        _surface.reset();
        _context.reset();
        return false;
    };
    if (!mpv || !_player->handle()) return fail(QStringLiteral("no player"));
    if (_software) {
        const mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        const int rc = mpv->renderContextCreate(&_render, _player->handle(), const_cast<mpv_render_param*>(params));
        if (rc < 0) return fail(QString::fromUtf8(mpv->errorString(rc)));
        mpv->renderContextSetUpdateCallback(_render, &VideoOutput::onRenderUpdate, this);
        startOutput(true);
        return true;
    }
    _context = std::make_unique<QOpenGLContext>();
    _context->setFormat(shareWith->format());
    _context->setShareContext(shareWith);
    if (!_context->create() || !QOpenGLContext::areSharing(_context.get(), shareWith))
        return fail(QStringLiteral("no OpenGL context sharing with the views"));
    _surface = std::make_unique<QOffscreenSurface>();
    _surface->setFormat(_context->format());
    _surface->create();
    if (!_surface->isValid() || !_context->makeCurrent(_surface.get()))
        return fail(QStringLiteral("no offscreen OpenGL surface"));

    mpv_opengl_init_params gl{&getProcAddress, nullptr};
    std::vector<mpv_render_param> params = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
    };
    if (void* display = x11Display()) params.push_back({MPV_RENDER_PARAM_X11_DISPLAY, display});
    params.push_back({MPV_RENDER_PARAM_INVALID, nullptr});
    const int rc = mpv->renderContextCreate(&_render, _player->handle(), params.data());
    if (rc < 0) {
        _context->doneCurrent();
        return fail(QString::fromUtf8(mpv->errorString(rc)));
    }
    mpv->renderContextSetUpdateCallback(_render, &VideoOutput::onRenderUpdate, this);
    const bool software = isSoftwareRenderer(_context.get());
    _context->doneCurrent();
    startOutput(software);
    return true;
}

void VideoOutput::startOutput(bool withoutGpu) {
    // Only now that the render context exists: vo "libmpv" without one would
    // fail the video (or open a window of its own). Not waited for: the
    // engine takes the requests in order, before any later open.
    _styledDpr = 0;
    applyStyle();
    // Drawing on the CPU leaves no video decoder to share frames with:
    // probing for one (VA-API, VDPAU, CUDA libraries) would cost every open.
    setLater("hwdec", withoutGpu ? QStringLiteral("no") : QStringLiteral("auto"));
    setLater("vo", QStringLiteral("libmpv"));
}

void VideoOutput::destroy(bool keepVideo) {
    if (!_render) return;
    const MpvApi* mpv = mpvApi();
    if (_context) _context->makeCurrent(_surface.get());
    // Freeing the render context under a running vo "libmpv" takes the
    // player's video track down with it; to keep it, the player goes back to
    // the null output first. That switch waits for the engine's video thread,
    // which may be waiting for this thread to take a frame (libmpv gives up
    // only after a time-out): it is made from a helper thread while this one
    // keeps taking frames, undrawn, until it is done.
    if (keepVideo && _player->handle()) {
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
    _fbo.reset();
    if (_context) _context->doneCurrent();
    _surface.reset();
    _context.reset();
    _pictureOpen = 0;
}

unsigned VideoOutput::texture() const { return _fbo ? _fbo->texture() : 0; }

QSize VideoOutput::textureSize() const { return _fbo ? _fbo->size() : QSize(); }

void VideoOutput::setPictureSize(QSize devicePixels, qreal devicePixelRatio) {
    if (devicePixels.isEmpty()) return;
    _dpr = devicePixelRatio;
    if (_render && _dpr != _styledDpr) applyStyle();
    if (devicePixels == _size && !_stale) return;
    _size = devicePixels;
    draw(true);
}

void VideoOutput::applyStyle() {
    // White 32 px text on black at two-thirds opacity, centred, 16 px from
    // the sides and 24 px above the bottom, independent of the video's size.
    _styledDpr = _dpr;
    const std::pair<const char*, QString> style[] = {
        {"keepaspect", QStringLiteral("yes")},
        {"background", QStringLiteral("#000000")},
        {"sub-scale-by-window", QStringLiteral("no")},
        {"sub-font-size", QString::number(qRound(32 * _dpr))},
        {"sub-color", QStringLiteral("#FFFFFFFF")},
        {"sub-back-color", QStringLiteral("#AA000000")},
        {"sub-border-size", QStringLiteral("0")},
        {"sub-shadow-offset", QStringLiteral("0")},
        {"sub-bold", QStringLiteral("no")},
        {"sub-spacing", QStringLiteral("0")},
        {"sub-justify", QStringLiteral("center")},
        {"sub-align-x", QStringLiteral("center")},
        {"sub-align-y", QStringLiteral("bottom")},
        {"sub-margin-x", QString::number(qRound(16 * _dpr))},
        {"sub-margin-y", QString::number(qRound(24 * _dpr))},
    };
    for (const auto& [name, value] : style) setLater(name, value);
}

void VideoOutput::setLater(const char* name, const QString& value) {
    const QString property = QString::fromLatin1(name);
    continueOnUi(_player->setEnginePropertyAsync(property, value), this, [property](const PlayerResult& result) {
        if (!result.ok()) qDebug().noquote() << "TVLN video output:" << property << result.error;
    });
}

void VideoOutput::onRenderUpdate(void* self) {
    // Runs on one of libmpv's threads: post, nothing else.
    auto* output = static_cast<VideoOutput*>(self);
    if (output->_updatePosted.exchange(true)) return;
    QMetaObject::invokeMethod(output, &VideoOutput::onUpdatePosted, Qt::QueuedConnection);
}

void VideoOutput::onUpdatePosted() {
    _updatePosted.store(false);
    draw(false);
}

void VideoOutput::draw(bool redraw) {
    if (!_render || (_context && !_context->makeCurrent(_surface.get()))) return;
    const MpvApi* mpv = mpvApi();
    const bool frame = mpv->renderContextUpdate(_render) & MPV_RENDER_UPDATE_FRAME;
    // Frames no view shows are taken undrawn, except the first of a newly
    // loaded file (a neighbour opened in advance shows it when its page
    // comes). A view that attaches has the current frame drawn then.
    const bool wanted = _player->videoView() || (_player->loaded() && _pictureOpen != _player->openSerial());
    if (frame && !wanted && !redraw) {
        int skip = 1;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SKIP_RENDERING, &skip}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv->renderContextRender(_render, params);
        _stale = true;
        if (_context) _context->doneCurrent();
        return;
    }
    const bool draws = frame || (redraw && _pictureSerial > 0);
    bool redrawn = false;
    if (frame) {
        mpv_render_frame_info info{};
        mpv_render_param query = {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
        if (mpv->renderContextGetInfo(_render, query) >= 0) redrawn = info.flags & MPV_RENDER_FRAME_INFO_REDRAW;
    }
    if (draws) {
        renderPicture();
        // A frame is the file's own once it is loaded and the engine has set
        // up its video, or the frame is not a redraw: until the new file's
        // first frame the engine may redraw the previous file's last one.
        if (frame && (!redrawn || _player->videoReconfigured()))
            _pictureOpen = _player->loaded() ? _player->openSerial() : 0;
        ++_pictureSerial;
        _stale = false;
    }
    if (_context) _context->doneCurrent();
    if (draws) emit pictureReady();
}

void VideoOutput::renderPicture() {
    const MpvApi* mpv = mpvApi();
    // Never held up until the frame's display time, which would stall the UI
    // thread.
    int block = 0;
    if (_software) {
        if (_image.size() != _size) _image = alignedImage(_size);
        if (_image.isNull()) return;
        int size[2] = {_size.width(), _size.height()};
        size_t stride = size_t(_image.bytesPerLine());
        // QImage::Format_RGB32 is 0xffRRGGBB in native byte order.
        char* format = const_cast<char*>(Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "bgr0" : "0rgb");
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SW_SIZE, size},
            {MPV_RENDER_PARAM_SW_FORMAT, format},
            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
            {MPV_RENDER_PARAM_SW_POINTER, _image.bits()},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv->renderContextRender(_render, params);
        return;
    }
    if (!_fbo || _fbo->size() != _size) _fbo = std::make_unique<QOpenGLFramebufferObject>(_size);
    mpv_opengl_fbo fbo{static_cast<int>(_fbo->handle()), _size.width(), _size.height(), 0};
    // Bottom row first, like the views' own framebuffers, so that their copy
    // is a plain one.
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv->renderContextRender(_render, params);
    // The views read the texture from their own contexts.
    _context->functions()->glFlush();
}

}  // namespace tovalin
