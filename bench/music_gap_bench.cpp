// The gap between two tracks as a listener hears it: a 440 Hz tone cut
// sample-exactly into two WAV files, played through the sound server (run it
// with a null sink: bench/music_gap.sh does), while parec records the sink's
// monitor. Reported: the silence at the change when our queue plays the two
// (the next track warmed in the spare player), beside libmpv's own gapless
// playlist of the same two files in the same run. Target: at most 50 ms.
//
//   music_gap_bench [ROUNDS]   (default 3; needs ffmpeg and parec)
#include "src/music/mpv_audio_backend.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "src/platform/scheduler.h"
#include "src/player/mpv_api.h"
#include "support/bench_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <mpv/client.h>
#include <optional>
#include <vector>

using namespace tovalin;

namespace {

constexpr int kRate = 48000;
constexpr double kFirstSeconds = 3.0;
constexpr double kSecondSeconds = 1.5;

bool ffmpeg(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-loglevel", "error", "-nostdin"} + args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// Records the null sink's monitor, mono 16-bit, until stop().
class Recorder {
public:
    explicit Recorder(const QString& file) : _file(file) {
        _parec.setStandardOutputFile(file);
        _parec.start(QStringLiteral("parec"), {"-d", "@DEFAULT_MONITOR@", "--format=s16le",
                                               QStringLiteral("--rate=%1").arg(kRate), "--channels=1", "--raw",
                                               "--latency-msec=10"});
    }
    bool started() { return _parec.waitForStarted(5000); }
    std::vector<qint16> stop() {
        _parec.terminate();
        _parec.waitForFinished(5000);
        QFile f(_file);
        std::vector<qint16> samples;
        if (!f.open(QIODevice::ReadOnly)) return samples;
        const QByteArray bytes = f.readAll();
        samples.resize(std::size_t(bytes.size() / 2));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
        return samples;
    }

private:
    QString _file;
    QProcess _parec;
};

// The longest run of quiet between the first and the last sound, in ms:
// 1 ms windows whose RMS stays under a tenth of the tone's.
std::optional<double> gapMs(const std::vector<qint16>& s) {
    constexpr int kWindow = kRate / 1000;
    std::vector<double> rms;
    for (std::size_t i = 0; i + kWindow <= s.size(); i += kWindow) {
        double sum = 0;
        for (int k = 0; k < kWindow; ++k) sum += double(s[i + k]) * s[i + k];
        rms.push_back(std::sqrt(sum / kWindow));
    }
    if (rms.empty()) return std::nullopt;
    const double loud = *std::max_element(rms.begin(), rms.end());
    if (loud < 100) return std::nullopt;  // nothing reached the sink
    const double quiet = loud / 10;
    std::size_t first = 0, last = rms.size() - 1;
    while (first < rms.size() && rms[first] < quiet) ++first;
    while (last > first && rms[last] < quiet) --last;
    int longest = 0, run = 0;
    for (std::size_t i = first; i <= last; ++i) {
        run = rms[i] < quiet ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const double heard = double(last - first + 1);
    // The two files together last kFirstSeconds + kSecondSeconds; a much
    // shorter sound means one of them never played.
    if (heard < (kFirstSeconds + kSecondSeconds) * 1000 * 0.8) return std::nullopt;
    return double(longest);
}

// Our queue: both files in the controller, the second warmed while the first
// plays, the change made by the controller at the first one's end.
std::optional<double> ours(const QString& a, const QString& b, const QString& rec) {
    MusicSession::Options o;
    o.backend = std::make_unique<MpvAudioBackend>(
        defaultScheduler(), std::vector<std::pair<QString, QString>>{{QStringLiteral("ao"), QStringLiteral("pulse")}});
    o.systemMedia = [](SystemMediaHandlers, Scheduler&) { return std::make_unique<NoSystemMedia>(); };
    auto session = MusicSession::start(std::move(o));
    MusicTracks tracks;
    for (const QString& path : {a, b}) {
        MusicTrack t;
        t.id = t.path = path;
        t.title = QFileInfo(path).completeBaseName();
        tracks << t;
    }
    Recorder recorder(rec);
    if (!recorder.started()) return std::nullopt;
    bench::spinFor(300);
    QueueController& c = session->controller();
    c.playAll(tracks);
    const bool reachedSecond = bench::waitUntil([&] { return c.index() == 1; }, 15000);
    bench::waitUntil([&] { return !c.playing(); }, 10000);
    bench::spinFor(300);
    const auto samples = recorder.stop();
    if (!reachedSecond) return std::nullopt;
    return gapMs(samples);
}

// libmpv alone: a two-entry playlist with gapless audio.
std::optional<double> peer(const QString& a, const QString& b, const QString& rec) {
    const MpvApi& mpv = *mpvApi();
    mpv_handle* h = mpv.create();
    for (const auto& [k, v] : {std::pair{"vo", "null"}, {"vid", "no"}, {"ao", "pulse"}, {"gapless-audio", "yes"},
                               {"audio-buffer", "1.0"}})
        mpv.setOptionString(h, k, v);
    mpv.initialize(h);
    Recorder recorder(rec);
    if (!recorder.started()) return std::nullopt;
    bench::spinFor(300);
    const QByteArray pa = a.toUtf8(), pb = b.toUtf8();
    const char* first[] = {"loadfile", pa.constData(), nullptr};
    const char* second[] = {"loadfile", pb.constData(), "append", nullptr};
    mpv.command(h, first);
    mpv.command(h, second);
    int ended = 0;
    QElapsedTimer timer;
    timer.start();
    while (ended < 2 && timer.elapsed() < 20000) {
        const mpv_event* e = mpv.waitEvent(h, 0.1);
        if (e->event_id == MPV_EVENT_END_FILE) ++ended;
    }
    bench::spinFor(300);
    const auto samples = recorder.stop();
    mpv.terminateDestroy(h);
    return ended == 2 ? gapMs(samples) : std::nullopt;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    const QString a = dir.filePath(QStringLiteral("a.wav")), b = dir.filePath(QStringLiteral("b.wav"));
    const int cut = int(kFirstSeconds * kRate);
    if (!ffmpeg({"-f", "lavfi", "-i",
                 QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(kRate).arg(kFirstSeconds + kSecondSeconds),
                 "-ac", "1", tone}) ||
        !ffmpeg({"-i", tone, "-af", QStringLiteral("atrim=end_sample=%1").arg(cut), a}) ||
        !ffmpeg({"-i", tone, "-af", QStringLiteral("atrim=start_sample=%1,asetpts=PTS-STARTPTS").arg(cut), b})) {
        std::fprintf(stderr, "ffmpeg could not make the tone\n");
        return 1;
    }
    std::printf("gap between two files of one tone (%.1f s + %.1f s, cut at sample %d), %d rounds\n", kFirstSeconds,
                kSecondSeconds, cut, rounds);
    std::vector<double> ourGaps, peerGaps;
    for (int r = 0; r < rounds; ++r) {
        const auto g = ours(a, b, dir.filePath(QStringLiteral("ours-%1.raw").arg(r)));
        const auto p = peer(a, b, dir.filePath(QStringLiteral("peer-%1.raw").arg(r)));
        std::printf("  round %d: ours %s ms, libmpv gapless %s ms\n", r + 1,
                    g ? qPrintable(QString::number(*g)) : "failed", p ? qPrintable(QString::number(*p)) : "failed");
        if (g) ourGaps.push_back(*g);
        if (p) peerGaps.push_back(*p);
    }
    if (ourGaps.empty() || peerGaps.empty()) {
        std::fprintf(stderr, "no sound reached the sink: is the sound server running?\n");
        return 1;
    }
    const double o = median(ourGaps), p = median(peerGaps);
    std::printf("%-34s %7.0f ms | %-22s %7.0f ms | target <= 50 ms %s\n", "warmed change, median silence", o,
                "libmpv gapless playlist", p, o <= 50 ? "ok" : "OVER");
    return 0;
}
