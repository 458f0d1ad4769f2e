// The music screen over a library of 20,000 tracks: the time from asking for
// the screen (TovalinApp::_openMusic) to its first painted frame, cold (the
// hub and its two libmpv players are made, the first scan starts) and warm
// (the library is loaded: the first frame of the list), then a scroll of the
// list from top to bottom, one synchronous repaint per step, with the
// slowest frames beside the 33 ms budget.
//
//   music_screen_bench [--tracks N] [--step PIXELS] [--opens N]
//
// Runs under the offscreen platform unless a display is set.
#include "screens/music/music_row_delegate.h"
#include "screens/music/music_screen.h"
#include "src/music/mpv_audio_backend.h"
#include "src/music/music_hub.h"
#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "src/settings.h"
#include "theme.h"
#include "tovalin_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <vector>

using namespace tovalin;

namespace {

// Polls `done` by running this thread's event loop in slices of at most 5 ms, so paints, timers
// and queued results are delivered while it waits. The condition is tested before the deadline, so
// one that already holds returns true even with a timeout of 0.
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 120000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Remembers that `target` finished a paint.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* target) : _target(target) { target->installEventFilter(this); }
    ~PaintWatch() override {
        // The target may be destroyed before the watch; the QPointer is then null and there is no
        // filter left to remove.
        if (_target) _target->removeEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter sees the event before the widget handles it. The wait loop reads the flag only
        // once processEvents has returned, and by then the paint itself has run. Returning false
        // lets the event go on to the widget.
        if (watched == _target && event->type() == QEvent::Paint) painted = true;
        return false;
    }

private:
    QPointer<QWidget> _target;
};

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank: with 7 values, q = 0.5 gives 3 + 0.5, cut to index 3, the middle one, and q =
    // 1.0 gives index 6, the largest. The vector is a copy, so sorting leaves the caller's order
    // alone.
    return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5))];
}

int intArg(const QStringList& args, const QString& name, int fallback) {
    const int i = int(args.indexOf(name));
    // A flag given last, with no value after it, counts as absent.
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1).toInt() : fallback;
}

// `count` one-byte audio files, 50 to a folder, three levels deep.
bool makeLibrary(const QString& root, int count) {
    for (int i = 0; i < count; ++i) {
        // Ten albums to an artist: i = 1234 goes to Artist 2, Album 4 as "35 Track title number
        // 1234.mp3". The folder is made at the first of its 50 files, when i % 50 is 0.
        const QString dir = QStringLiteral("%1/Artist %2/Album %3").arg(root).arg(i / 500).arg((i / 50) % 10);
        if (i % 50 == 0 && !QDir().mkpath(dir)) return false;
        QFile f(QStringLiteral("%1/%2 Track title number %3.mp3").arg(dir).arg(i % 50 + 1, 2, 10, QLatin1Char('0')).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write("x", 1) != 1) return false;
    }
    return true;
}

void closeMusic(TovalinApp& app) {
    if (auto* back = app.findChild<QAbstractButton*>(QStringLiteral("musicBack"))) back->click();
    // processEvents called outside a running event loop leaves deferred deletes pending. They are
    // sent by hand so that widgets released with deleteLater() are gone before the next open looks
    // up children by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) return 2;
    // Set before anything looks these folders up, so that data, cache and configuration land in
    // the temporary home.
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        qputenv(var, QDir(home.path()).filePath(QString::fromLatin1(var)).toUtf8());
    // QApplication picks its platform plugin while it is constructed, so this has to come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    // libmpv needs the C numeric locale, and the QApplication constructor may set the locale from
    // the environment, so this follows it.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = QCoreApplication::arguments();
    const int tracks = intArg(args, QStringLiteral("--tracks"), 20000);
    const int step = intArg(args, QStringLiteral("--step"), 3 * MusicRowDelegate::kRowHeight);
    const int opens = intArg(args, QStringLiteral("--opens"), 7);

    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(paletteFor(appScheme()));
    qApp->setStyleSheet(styleSheetFor(appScheme()));

    const QString root = QDir(home.path()).filePath(QStringLiteral("Music"));
    QElapsedTimer timer;
    timer.start();
    if (!makeLibrary(root, tracks)) {
        std::fprintf(stderr, "could not write the library under %s\n", qPrintable(root));
        return 1;
    }
    std::printf("music screen over %d tracks (files made in %.1f s)\n", tracks, double(timer.elapsed()) / 1000.0);

    // The settings and the hub use this store without owning it, so it must outlive both; the hub
    // is shut down at the end of main, before the store is destroyed.
    std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    store->setStringList(QString::fromLatin1(MusicLibrary::kFoldersKey), {root});
    Settings settings(*store);
    MusicHub::setStore(store.get());
    // The real engine, silent.
    MusicHub::setSessionFactory([](KeyValueStore* kv) {
        MusicSession::Options o;
        o.backend = std::make_unique<MpvAudioBackend>(defaultScheduler(), std::vector<std::pair<QString, QString>>{
                                                                              {QStringLiteral("ao"), QStringLiteral("null")}});
        o.store = kv;
        return MusicSession::start(std::move(o));
    });

    TovalinApp app(settings, std::nullopt);
    app.resize(1280, 720);
    app.show();
    // The condition never holds, so this simply runs events for 300 ms and keeps the window's own
    // first paints out of the cold figure.
    spinUntil([] { return false; }, 300);

    // Cold: the hub is made and the first scan starts; the screen shows the
    // scanning state.
    timer.restart();
    app._openMusic();
    // The timer runs on, so the cold figure printed below includes this call.
    const double coldCall = double(timer.nsecsElapsed()) / 1e6;
    auto* screen = qobject_cast<MusicScreen*>(app.musicPage());
    if (!screen) {
        std::fprintf(stderr, "the music screen did not open\n");
        return 1;
    }
    {
        PaintWatch watch(screen);
        spinUntil([&] { return watch.painted; });
    }
    const double cold = double(timer.nsecsElapsed()) / 1e6;
    std::printf("  cold open to first frame            %7.1f ms   (_openMusic itself %.1f ms; hub, engine, scan start)\n",
                cold, coldCall);

    // Restarted after the first frame: the scan figure leaves out whatever the scan did before
    // that.
    timer.restart();
    MusicHub* hub = MusicHub::instance().result();
    if (!spinUntil([&] { return hub->restored(); })) {
        std::fprintf(stderr, "the scan did not finish\n");
        return 1;
    }
    std::printf("  first scan (worker thread)          %7.1f ms   (%lld tracks)\n", double(timer.nsecsElapsed()) / 1e6,
                static_cast<long long>(hub->library().tracks().size()));
    closeMusic(app);

    // Warm: the library is loaded; the first frame is the list's.
    std::vector<double> warm;
    for (int i = 0; i < opens; ++i) {
        timer.restart();
        app._openMusic();
        auto* list = app.findChild<QListView*>(QStringLiteral("musicList"));
        if (!list || !list->isVisibleTo(&app)) {
            std::fprintf(stderr, "the library list is not shown\n");
            return 1;
        }
        // A list view paints its rows on the viewport, so the watch goes there and not on the
        // list.
        PaintWatch watch(list->viewport());
        spinUntil([&] { return watch.painted; });
        warm.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The last screen stays open for the scroll below.
        if (i + 1 < opens) closeMusic(app);
    }
    std::printf("  warm open to first list frame       median %6.1f ms   max %6.1f ms   (target <= 150 ms)\n",
                percentile(warm, 0.5), percentile(warm, 1.0));

    // Scroll top to bottom.
    auto* list = app.findChild<QListView*>(QStringLiteral("musicList"));
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    // An untimed paint at the top, so that the timed frames start from a list already drawn.
    list->viewport()->repaint();
    std::vector<double> frames;
    // The extra step - 1 makes the last frame land on the bottom: with a maximum of 1000 and a
    // step of 300, v reaches 1200 and is clamped to 1000.
    for (int v = 0; v <= bar->maximum() + step - 1; v += step) {
        timer.restart();
        bar->setValue(std::min(v, bar->maximum()));
        // repaint() paints before it returns, where update() would only queue the work and the
        // timer would miss it.
        list->viewport()->repaint();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const auto over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 33.0; });
    std::printf("  scroll: %zu frames of %d px          median %6.2f ms   p99 %6.2f ms   max %6.2f ms   over 33 ms: %lld\n",
                frames.size(), step, percentile(frames, 0.5), percentile(frames, 0.99), percentile(frames, 1.0),
                static_cast<long long>(over));
    closeMusic(app);
    // The screen is closed first, since it shows the hub's library.
    MusicHub::shutdown();
    return 0;
}
