// Track change through the audio backend: the time from asking for the next
// track (load, then play) to the engine reporting it playing, with the next
// track warmed in the spare player and cold, beside libmpv's own
// load-and-play time of the same files measured in the same run; then the
// memory the two audio players take with a track playing.
//
//   track_change_bench [--changes N] [--ao DRIVER]
//
// Needs ffmpeg on the PATH to make the tones.
#include "src/music/mpv_audio_backend.h"
#include "support/bench_wait.h"
#include "support/mpv_floor.h"
#include "src/platform/scheduler.h"
#include "src/player/player.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <clocale>
#include <cstdio>
#include <vector>

using namespace tovalin;

namespace {

bool verbose = false;

using bench::spinFor;
bool spinUntil(const std::function<bool()>& done) { return bench::waitUntil(done, 10000); }

double rssMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

struct Stats {
    double median = 0, p90 = 0, min = 0, max = 0;
};

Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.9), v.front(), v.back()};
}

void print(const char* name, const Stats& s) {
    std::printf("  %-34s median %7.1f ms   p90 %7.1f ms   min %7.1f   max %7.1f\n", name, s.median, s.p90, s.min,
                s.max);
}

MusicTrack trackAt(const QString& path) {
    MusicTrack track;
    track.id = path;
    track.path = path;
    track.title = QFileInfo(path).completeBaseName();
    return track;
}

// One backend switching tracks: load, then play, timed to onPlaying.
class Changer {
public:
    Changer(Scheduler& scheduler, const std::vector<std::pair<QString, QString>>& options, bool warm)
        : _backend(scheduler, options), _warm(warm) {
        _backend.onPlaying = [this] { _playing = true; };
        _backend.onError = [](const QString& reason) { std::printf("  engine error: %s\n", qPrintable(reason)); };
    }

    MpvAudioBackend& backend() { return _backend; }

    // Starts `track` without timing it.
    bool start(const MusicTrack& track) { return change(track).has_value(); }

    // Warms `next` when this is the warm changer, as the queue does while
    // the current track plays.
    void prepare(const MusicTrack& next) {
        if (!_warm) return;
        QFuture<void> warming = _backend.preload(next);
        spinUntil([&] { return warming.isFinished(); });
    }

    std::optional<double> change(const MusicTrack& next) {
        _playing = false;
        QElapsedTimer timer;
        timer.start();
        (void)_backend.load(next).then([this] { (void)_backend.play(); });
        if (!spinUntil([&] { return _playing; })) return std::nullopt;
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }

private:
    MpvAudioBackend _backend;
    bool _warm;
    bool _playing = false;
};

// libmpv alone with the audio players' settings: loadfile unpaused, timed to
// the engine's playback restart.
bench::MpvFloor::Options floorOptions(const QByteArray& ao) {
    return {{"vo", "null"},          {"vid", "no"},           {"ao", ao},
            {"audio-buffer", "1.0"}, {"keep-open", "yes"},    {"gapless-audio", "no"},
            {"idle", "yes"},         {"config", "no"},        {"load-scripts", "no"},
            {"ytdl", "no"},          {"demuxer-max-bytes", "33554432"}};
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    int count = 20;
    QByteArray ao = "null";
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--changes")) count = std::max(1, args[i + 1].toInt());
        if (args[i] == QStringLiteral("--ao")) ao = args[i + 1].toUtf8();
    }
    verbose = args.contains(QStringLiteral("--verbose"));

    QTemporaryDir dir;
    std::vector<MusicTrack> tracks;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QStringLiteral("tone%1.mp3").arg(i));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                      QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("sine=frequency=%1:duration=30").arg(300 + 50 * i), QStringLiteral("-b:a"),
                      QStringLiteral("192k"), path});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: it is needed to make the tones\n");
            return 1;
        }
        tracks.push_back(trackAt(path));
    }

    std::printf("Track change, %d changes of 30 s MP3 tones (ao %s); warmed, cold and libmpv alone take turns\n",
                count, ao.constData());
    const double before = rssMiB();
    auto scheduler = makeQtScheduler();
    const std::vector<std::pair<QString, QString>> options = {{QStringLiteral("ao"), QString::fromUtf8(ao)}};
    std::vector<double> warm, cold, floor;
    double backendRss = 0;
    {
        Changer warmChanger(*scheduler, options, true);
        if (!warmChanger.start(tracks[0])) return 1;
        // Memory with a track playing and the next one warmed, before the
        // other players of the comparison exist.
        warmChanger.prepare(tracks[1]);
        spinFor(500);
        backendRss = rssMiB() - before;

        Changer coldChanger(*scheduler, options, false);
        bench::MpvFloor libmpv(floorOptions(ao));
        if (!coldChanger.start(tracks[0]) || !libmpv.loadToRestart(tracks[0].path, false)) return 1;
        for (int i = 1; i <= count; ++i) {
            const MusicTrack& next = tracks[static_cast<size_t>(i) % tracks.size()];
            warmChanger.prepare(next);
            spinFor(100);  // the current tracks play a little, as they would
            const auto f = libmpv.loadToRestart(next.path, false);
            const auto w = warmChanger.change(next);
            const auto c = coldChanger.change(next);
            if (f) floor.push_back(*f);
            if (w) warm.push_back(*w);
            if (c) cold.push_back(*c);
            if (verbose)
                std::printf("    change %2d: warmed %6.1f ms, cold %6.1f ms, libmpv %6.1f ms\n", i, w.value_or(-1),
                            c.value_or(-1), f.value_or(-1));
        }
        warmChanger.backend().unload();
        coldChanger.backend().unload();
    }

    const Stats w = stats(warm), c = stats(cold), f = stats(floor);
    print("warmed (preloaded spare)", w);
    print("cold (opened on change)", c);
    print("floor: libmpv loadfile to restart", f);
    std::printf("  warmed median %.1f ms against the target of 30 ms: %s\n", w.median,
                w.median <= 30 ? "met" : "MISSED");
    std::printf("  cold median %.1f ms = %.2f x the floor's %.1f ms (target at most 1.5 x): %s\n", c.median,
                f.median > 0 ? c.median / f.median : 0.0, f.median, c.median <= 1.5 * f.median ? "met" : "MISSED");
    std::printf("Memory: the two audio players with a track playing and the next warmed: %.1f MiB RSS\n",
                backendRss);
    return 0;
}
