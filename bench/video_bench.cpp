// Driver of bench/video.sh: our viewer over a folder of videos in a 1920 x
// 1080 window, timed inside the process from the page settling (the pager's
// page change) to the first video frame the current page's view paints, for
// steps onto the preloaded neighbour and for cold jumps; beside it the floor,
// libmpv alone (vo "null", the same audio output as our players) from
// loadfile to its playback restart on the same files, measured in the same
// run while nothing else plays. The floor draws nothing. Our frames are
// drawn the way the program chooses for the display (under Xvfb with Mesa's
// software OpenGL: libmpv's software renderer), or as --drawing says.
//
//   video_bench run DIR [--jumps N] [--drawing auto|opengl|software]
#include "screens/viewer_screen.h"
#include "src/library.h"
#include "src/player/mpv_api.h"
#include "src/player/player.h"
#include "src/player/video_output.h"
#include "src/player/video_view.h"
#include "src/viewer/media_view.h"
#include "src/viewer/pager.h"
#include "src/viewer/video_page.h"
#include "src/viewer/video_pool.h"
#include "support/bench_viewer.h"
#include "support/bench_wait.h"
#include "support/mpv_floor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace tovalin;

constexpr double kFrameMs = 1000.0 / 60;


double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double maxOf(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

// libmpv with the pooled players' cache settings and audio outputs, and no
// video output.
bench::MpvFloor::Options floorOptions() {
    return {{"vo", "null"},
            {"idle", "yes"},
            {"config", "no"},
            {"load-scripts", "no"},
            {"load-stats-overlay", "no"},
            {"load-osd-console", "no"},
            {"load-auto-profiles", "no"},
            {"ytdl", "no"},
            {"ao", bench::MpvFloor::playersAudioOutputs()},
            {"demuxer-max-bytes", "16777216"},
            {"demuxer-max-back-bytes", "16777216"}};
}

VideoView* currentSurface(const ViewerScreen& viewer) {
    MediaView* page = viewer.currentPage();
    VideoPage* video = page ? page->videoPage() : nullptr;
    return video ? video->surface() : nullptr;
}

struct Timing {
    double settleToFrameMs = -1;
    double moveToSettleMs = -1;
};

// Moves the viewer with `move` onto `target` and times the first frame of
// `path` painted by the current page after the settle.
std::optional<Timing> timeMove(ViewerScreen& viewer, int target, const QString& path,
                               const std::function<void()>& move) {
    QElapsedTimer clock;
    std::optional<qint64> settled, painted, loaded, playing;
    QMetaObject::Connection frames, durations, plays;
    // Where the time goes: the open (its duration known) and the start.
    auto watchPlayer = [&] {
        VideoPool* pool = viewer.videoPoolIfMade();
        VideoSlot* slot = pool ? pool->slotFor(path) : nullptr;
        if (!slot || durations) return;
        Player* player = slot->player.get();
        if (player->duration().count() > 0) loaded = clock.nsecsElapsed();
        durations = QObject::connect(player, &Player::durationChanged, player, [&, player] {
            if (!loaded && player->path() == path && player->duration().count() > 0) loaded = clock.nsecsElapsed();
        });
        plays = QObject::connect(player, &Player::playingChanged, player, [&, player](bool now) {
            if (!playing && now && player->path() == path) playing = clock.nsecsElapsed();
        });
    };
    auto watchFrames = [&] {
        VideoView* view = currentSurface(viewer);
        if (!view) return false;
        frames = QObject::connect(view, &VideoView::frameDrawn, view, [&, view] {
            if (!painted && view->player() && view->player()->path() == path) painted = clock.nsecsElapsed();
        });
        // A preloaded neighbour's page may have shown its first picture while
        // it slid in: on screen at the settle.
        if (!painted && view->showsPicture() && view->player()->path() == path) painted = settled;
        return true;
    };
    // Connected after the screen's own handler, so the page is built by then.
    const auto pages = QObject::connect(viewer.pager(), &Pager::pageChanged, &viewer, [&](int page) {
        if (page != target || settled) return;
        settled = clock.nsecsElapsed();
        watchFrames();
        watchPlayer();
    });
    clock.start();
    move();
    const double moveMs = clock.nsecsElapsed() / 1e6;
    // The longest the event loop was held up, until the frame.
    double longestStallMs = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    const bool done = bench::waitUntil(
        [&] {
            // A page built after the settle is watched once it exists.
            if (settled && !frames) watchFrames();
            if (settled) watchPlayer();
            longestStallMs = std::max(longestStallMs, sinceTurn.nsecsElapsed() / 1e6);
            sinceTurn.restart();
            return painted.has_value();
        },
        10000);
    QObject::disconnect(pages);
    QObject::disconnect(frames);
    QObject::disconnect(durations);
    QObject::disconnect(plays);
    if (!done || !settled) {
        VideoView* view = currentSurface(viewer);
        Player* player = view ? view->player() : nullptr;
        std::fprintf(stderr, "video_bench: no frame of %s (settled %d, view %d, rendering %d, visible %d, player %s, playing %d)\n", qPrintable(path),
                     int(settled.has_value()), int(view != nullptr), view && view->isRendering(), view && view->isVisible(), player ? qPrintable(player->path()) : "-", player && player->playing());
        return std::nullopt;
    }
    const auto after = [&](const std::optional<qint64>& t) { return t ? (*t - *settled) / 1e6 : -1.0; };
    std::fprintf(stderr,
                 "video_bench: %s settle %.1f ms (the move call %.1f ms); after it: loaded %.1f, playing %.1f, "
                 "frame %.1f ms; longest stall of the event loop %.1f ms\n",
                 qPrintable(path), *settled / 1e6, moveMs, after(loaded), after(playing), after(painted),
                 longestStallMs);
    return Timing{(*painted - *settled) / 1e6, *settled / 1e6};
}

// The neighbour the screen preloads is open in a player, and has had a
// moment to settle, as it would while the user watches the current video;
// meanwhile the frames the current page paints are counted (`fps`).
bool waitForPreload(ViewerScreen& viewer, const QString& path, std::vector<double>& fps) {
    VideoPool* pool = viewer.videoPoolIfMade();
    const bool ok = bench::waitUntil(
        [&] {
            VideoSlot* slot = pool ? pool->slotFor(path) : nullptr;
            return slot && slot->player->duration().count() > 0;
        },
        10000);
    if (!ok) std::fprintf(stderr, "video_bench: %s was not preloaded\n", qPrintable(path));
    int frames = 0;
    QMetaObject::Connection counting;
    if (VideoView* view = currentSurface(viewer))
        counting = QObject::connect(view, &VideoView::frameDrawn, view, [&] { ++frames; });
    constexpr int kWatchMs = 1000;
    bench::spinFor(kWatchMs);
    QObject::disconnect(counting);
    fps.push_back(frames * 1000.0 / kWatchMs);
    return ok;
}

int run(int argc, char** argv, const QString& folder, int jumps, const QString& drawing) {
    bench::prepareProcess();
    const QString dir = QDir(folder).absolutePath();
    QApplication app(argc, argv);
    bench::applyAppLook(app);

    QStringList files;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name))
        files << QDir(dir).filePath(name);
    if (files.size() < 4) {
        std::fprintf(stderr, "need at least 4 videos in %s\n", qPrintable(dir));
        return 1;
    }
    if (drawing == QLatin1String("opengl")) VideoOutput::setDrawing(VideoOutput::Drawing::openGl);
    if (drawing == QLatin1String("software")) VideoOutput::setDrawing(VideoOutput::Drawing::software);
    std::printf("drawing=%s\n", VideoOutput::drawing() == VideoOutput::Drawing::openGl ? "opengl" : "software");
    if (!mpvApi()) {
        std::fprintf(stderr, "libmpv could not be loaded\n");
        return 1;
    }

    std::vector<double> floor;
    auto measureFloor = [&] {
        bench::MpvFloor f(floorOptions());
        for (const QString& file : files)
            if (const auto ms = f.loadToRestart(file, true)) floor.push_back(*ms);
    };
    measureFloor();

    std::vector<double> preloaded, cold, settleAfterStep, fps;
    int missed = 0;
    {
        bench::BenchViewer shown(dir);
        Library& library = *shown.library;
        ViewerScreen& viewer = *shown.viewer;
        if (!bench::waitUntil([&] { return library.walkDone() && library.ids().size() == files.size(); }, 20000)) {
            std::fprintf(stderr, "the folder was not indexed\n");
            return 1;
        }
        bench::waitUntil([&] { return viewer.videoPoolIfMade() && viewer.videoPoolIfMade()->current(); }, 10000);

        const int n = int(files.size());
        // Steps onto the preloaded neighbour, first to last.
        for (int i = 0; i + 1 < n; ++i) {
            if (!waitForPreload(viewer, files[i + 1], fps)) ++missed;
            const auto t = timeMove(viewer, i + 1, files[i + 1], [&] { viewer.step(+1); });
            if (!t) {
                ++missed;
                continue;
            }
            preloaded.push_back(t->settleToFrameMs);
            settleAfterStep.push_back(t->moveToSettleMs);
        }
        // Cold jumps to videos no player holds.
        int at = n - 1;
        for (int k = 0; k < jumps; ++k) {
            waitForPreload(viewer, files[at + 1 < n ? at + 1 : at - 1], fps);
            int target = (at + n / 2 + k) % n;
            while (viewer.videoPoolIfMade()->slotFor(files[target])) target = (target + 1) % n;
            const auto t = timeMove(viewer, target, files[target], [&] { viewer.jumpTo(target); });
            at = target;
            if (!t) {
                ++missed;
                continue;
            }
            cold.push_back(t->settleToFrameMs);
        }
        // Nothing plays while the floor is measured again.
        (void)viewer.videoPool().pauseAll();
        bench::spinFor(500);
    }
    measureFloor();

    const double floorMs = median(floor);
    const double coldTarget = 1.5 * floorMs + kFrameMs;
    std::printf("videos=%lld floor_median_ms=%.1f floor_max_ms=%.1f\n", qlonglong(files.size()), floorMs,
                maxOf(floor));
    std::printf("preloaded_median_ms=%.1f preloaded_max_ms=%.1f (step to settle median %.1f ms) target<=100 "
                "ratio_to_target=%.2f\n",
                median(preloaded), maxOf(preloaded), median(settleAfterStep), median(preloaded) / 100.0);
    std::printf("cold_median_ms=%.1f cold_max_ms=%.1f target<=%.1f (1.5 x floor + one 60 Hz frame) "
                "ratio_to_floor=%.2f ratio_to_target=%.2f\n",
                median(cold), maxOf(cold), coldTarget, median(cold) / floorMs, median(cold) / coldTarget);
    std::printf("playing_fps_median=%.1f playing_fps_min=%.1f (the clips have 30)\n", median(fps),
                fps.empty() ? 0.0 : *std::min_element(fps.begin(), fps.end()));
    std::printf("missed=%d\n", missed);
    return missed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (args.size() >= 2 && args[0] == QStringLiteral("run")) {
        int jumps = 10;
        const qsizetype at = args.indexOf(QStringLiteral("--jumps"));
        if (at > 0 && at + 1 < args.size()) jumps = std::max(1, args[at + 1].toInt());
        const qsizetype d = args.indexOf(QStringLiteral("--drawing"));
        const QString drawing = d > 0 && d + 1 < args.size() ? args[d + 1] : QStringLiteral("auto");
        return run(argc, argv, args[1], jumps, drawing);
    }
    std::fprintf(stderr, "usage: video_bench run DIR [--jumps N] [--drawing auto|opengl|software]\n");
    return 2;
}
