/*
 * Opens a video in a short-lived, paused mpv instance and returns one still picture of it. Setup
 * runs in a fixed order: options, initialize, render context, property observers, then the load
 * command. After that a single loop gathers size, length and rotation from events until the
 * renderer announces a frame, which is drawn scaled down into a QImage and turned upright. The
 * Session destructor releases mpv on every return path, so the early exits carry no cleanup of
 * their own.
 */
#include "src/thumbnails/video_frame.h"

#include "src/meta/mp4_track_info.h"
#include "src/meta/random_read.h"
#include "src/player/mpv_api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <mpv/render.h>

namespace tovalin {
namespace {

// The instance and its renderer, freed in the order libmpv asks for.
struct Session {
    const MpvApi* api = nullptr;
    mpv_handle* handle = nullptr;
    mpv_render_context* render = nullptr;
    // Either pointer is still null when setup stopped half way. The render context goes first
    // because it was created on the handle and must not outlive it.
    ~Session() {
        if (render) api->renderContextFree(render);
        if (handle) api->terminateDestroy(handle);
    }
};

}  // namespace

std::optional<VideoFrame> grabVideoFrame(const QString& path, int maxDim, int timeLimitMs,
                                         const std::atomic<bool>* stop) {
    Session s;
    s.api = mpvApi();
    if (!s.api) return std::nullopt;
    const MpvApi& mpv = *s.api;
    s.handle = mpv.create();
    if (!s.handle) return std::nullopt;
    // These must be set before initialize(). "vo=libmpv" sends frames to the render context
    // instead of a window, "hr-seek" makes the start position exact rather than the nearest
    // keyframe, and "keep-open" holds the last frame, so a very short clip does not finish before
    // it is drawn.
    const std::pair<const char*, const char*> options[] = {
        {"vo", "libmpv"},         {"ao", "null"},          {"audio", "no"},
        {"sid", "no"},            {"pause", "yes"},        {"start", "10%"},
        {"hr-seek", "yes"},       {"hwdec", "no"},         {"config", "no"},
        {"terminal", "no"},       {"load-scripts", "no"},  {"ytdl", "no"},
        {"osc", "no"},            {"input-default-bindings", "no"},
        {"media-controls", "no"}, {"input-media-keys", "no"}, {"keep-open", "yes"},
        // The software renderer's own turning asserts on some sizes
        // (mp_image_crop); the frame is turned here instead.
        {"video-rotate", "no"},
    };
    // Results are dropped on purpose: an mpv build that lacks one of these options still goes on
    // to initialize().
    for (const auto& [name, value] : options) (void)mpv.setOptionString(s.handle, name, value);
    if (mpv.initialize(s.handle) < 0) return std::nullopt;
    char sw[] = "sw";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, sw}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv.renderContextCreate(&s.render, s.handle, params) < 0) return std::nullopt;
    // The second argument comes back as reply_userdata, and the loop below tells the properties
    // apart by it. Ids 4 and 5 both feed `rotate`.
    mpv.observeProperty(s.handle, 1, "dwidth", MPV_FORMAT_INT64);
    mpv.observeProperty(s.handle, 2, "dheight", MPV_FORMAT_INT64);
    mpv.observeProperty(s.handle, 3, "duration", MPV_FORMAT_DOUBLE);
    mpv.observeProperty(s.handle, 4, "video-dec-params/rotate", MPV_FORMAT_INT64);
    mpv.observeProperty(s.handle, 5, "video-params/rotate", MPV_FORMAT_INT64);
    const QByteArray file = QFile::encodeName(path);
    const char* load[] = {"loadfile", file.constData(), nullptr};
    if (mpv.command(s.handle, load) < 0) return std::nullopt;

    QElapsedTimer clock;
    clock.start();
    qint64 width = 0, height = 0, rotate = 0;
    std::optional<double> duration;
    bool loaded = false;
    while (clock.elapsed() < timeLimitMs) {
        if (stop && stop->load(std::memory_order_relaxed)) return std::nullopt;
        // Waits at most 20 ms, so the stop flag and the time limit are checked again soon even
        // when mpv sends nothing.
        const mpv_event* e = mpv.waitEvent(s.handle, 0.02);
        if (e->event_id == MPV_EVENT_END_FILE || e->event_id == MPV_EVENT_SHUTDOWN) return std::nullopt;
        if (e->event_id == MPV_EVENT_FILE_LOADED) loaded = true;
        if (e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
            const auto* p = static_cast<const mpv_event_property*>(e->data);
            // The format is tested before the data is read: a property without a value arrives as
            // MPV_FORMAT_NONE and has no number to point to.
            if (p->format == MPV_FORMAT_INT64 && e->reply_userdata == 1) width = *static_cast<qint64*>(p->data);
            if (p->format == MPV_FORMAT_INT64 && e->reply_userdata == 2) height = *static_cast<qint64*>(p->data);
            if (p->format == MPV_FORMAT_DOUBLE && e->reply_userdata == 3) duration = *static_cast<double*>(p->data);
            // Zeros are skipped so that one rotation property reporting 0 cannot wipe out a turn
            // the other has reported.
            if (p->format == MPV_FORMAT_INT64 && (e->reply_userdata == 4 || e->reply_userdata == 5) &&
                *static_cast<qint64*>(p->data) != 0)
                rotate = *static_cast<qint64*>(p->data);
        }
        if (!loaded || width <= 0 || height <= 0) continue;
        if (!(mpv.renderContextUpdate(s.render) & MPV_RENDER_UPDATE_FRAME)) continue;
        // Shrinks only, never enlarges: 1920x1080 with maxDim 256 gives k = 0.133 and a 256x144
        // image, while 100x50 keeps its size. The floor of 1 matters for extreme shapes: 4000x5
        // would otherwise round to a height of 0.
        const double k = std::min(1.0, double(maxDim) / double(std::max(width, height)));
        int size[2] = {std::max(1, int(std::lround(width * k))), std::max(1, int(std::lround(height * k)))};
        QImage image(size[0], size[1], QImage::Format_RGB32);
        // Format_RGB32 is 0xffRRGGBB in memory order B, G, R, X here.
        char format[] = "bgr0";
        size_t stride = size_t(image.bytesPerLine());
        mpv_render_param render[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, format},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv.renderContextRender(s.render, render) < 0) return std::nullopt;
        // The renderer leaves the fourth byte at zero; the format wants it opaque.
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) row[x] |= 0xff000000u;
        }
        // With its own turning off, libmpv reports no turn either; an MP4 or
        // MOV track header says it (phones film sideways and store a turn).
        if (rotate % 360 == 0) {
            // Read only when mpv gave no turn; one quarter turn becomes 90 degrees. If the file
            // cannot be opened, the frame stays as drawn.
            if (const auto reader = RandomRead::open(path)) rotate = 90 * readMp4TrackInfo(*reader).quarterTurns;
        }
        // Turning after scaling keeps the size limit, since a quarter turn only swaps the sides:
        // 256x144 becomes 144x256.
        if (rotate % 360 != 0) image = image.transformed(QTransform().rotate(double(rotate % 360)));
        return VideoFrame{std::move(image), duration};
    }
    return std::nullopt;
}

}  // namespace tovalin
