/*
 * Carries the program from its command line to a running window. Each entry point parses the
 * arguments afresh with parseArguments, so they share no parsed state. startApp builds the theme,
 * settings store, music hub and root screen in a fixed order and leaves the store and settings in
 * an object the window owns. Paths from the command line, from a drop or from a later start all
 * pass through resolvePath, which yields either a source to open or a message. whenFirstContent
 * looks for the root screen at once, so it belongs after startApp, while serveLaterStarts looks it
 * up at each request.
 */
#include "app_main.h"

#include "screens/licences_screen.h"
#include "src/formats.h"
#include "src/music/music_hub.h"
#include "src/platform/app_data_migration.h"
#include "src/platform/app_paths.h"
#include "src/platform/instance_channel.h"
#include "src/platform/key_value_store.h"
#include "src/platform/memory_hand_back.h"
#include "src/platform/memory_reuse.h"
#include "src/settings.h"
#include "src/ui/window_buffer.h"
#include "screens/source_picker_screen.h"
#include "theme.h"
#include "tovalin_app.h"
#include "src/viewer/notice.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QDropEvent>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStyleFactory>
#include <clocale>
#include <cstdio>

namespace tovalin {

// Expects the list without the program's name, which would otherwise be taken as the path. The
// loop goes on after an error, so a later error replaces an earlier one and options after it still
// count: "--bad --help" sets both error and help.
LaunchOptions parseArguments(const QStringList& args) {
    LaunchOptions o;
    bool optionsEnded = false;
    for (const QString& a : args) {
        // Only the first "--" is swallowed. After it everything is a path, so "-- -x.jpg" opens a
        // file named "-x.jpg".
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            o.help = true;
        } else if (!optionsEnded && a == QLatin1String("--version")) {
            o.version = true;
        } else if (!optionsEnded && a == QLatin1String("--new-instance")) {
            o.newInstance = true;
        } else if (!optionsEnded && a == QLatin1String("--music")) {
            o.music = true;
        } else if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // A lone "-" has size 1, so it falls through and counts as a path.
            o.error = QStringLiteral("Unknown option: %1").arg(a);
        } else if (o.path) {
            // The first path stays: "a b" leaves path at "a" and an error that names "b".
            o.error = QStringLiteral("Only one folder or file can be opened: %1").arg(a);
        } else {
            o.path = a;
        }
    }
    return o;
}

// Takes the raw list, so the search starts at 1 to pass the program's name and stops one short of
// the end, where a name would have no value. The first name found decides: a malformed value gives
// none without trying later ones.
std::optional<QRect> windowGeometryArgument(const QStringList& rawArgs, const QRect& fallback) {
    static const QStringList names{QStringLiteral("-qwindowgeometry"), QStringLiteral("--qwindowgeometry"),
                                   QStringLiteral("-geometry"), QStringLiteral("--geometry")};
    for (qsizetype i = 1; i + 1 < rawArgs.size(); ++i) {
        if (!names.contains(rawArgs.at(i))) continue;
        static const QRegularExpression spec(QStringLiteral("^(?:(\\d+)x(\\d+))?(?:([+-]\\d+)([+-]\\d+))?$"));
        const QRegularExpressionMatch m = spec.match(rawArgs.at(i + 1));
        // Both halves of the pattern are optional, so it also matches an empty string, which has
        // to be turned away separately.
        if (!m.hasMatch() || rawArgs.at(i + 1).isEmpty()) return std::nullopt;
        QRect r = fallback;
        // A group that took no part has length 0, so its half of the fallback stays. With a
        // fallback of 1280x720 at (5,5), "800x600" gives 800x600 at (5,5), and "+10+20" gives
        // 1280x720 at (10,20).
        if (m.capturedLength(1)) r.setSize(QSize(m.captured(1).toInt(), m.captured(2).toInt()));
        if (m.capturedLength(3)) r.moveTopLeft(QPoint(m.captured(3).toInt(), m.captured(4).toInt()));
        return r;
    }
    return std::nullopt;
}

QString usageText() {
    return QStringLiteral(
        "Usage: tovalin [--music] [--new-instance] [FOLDER | FILE]\n"
        "  FOLDER          open this folder of photos and videos\n"
        "  FILE            open the file's folder at this file\n"
        "  --music         open the music screen at start\n"
        "  --new-instance  start a separate window even when one is running\n"
        "  --help          show this text\n"
        "  --version       show the program's version\n"
        "With no folder or file, the last opened folder is shown again.\n"
        "When the program is already running, the folder or file opens in it.\n");
}

// TVL_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
QString versionText() {
    return QStringLiteral("Tovalin Player " TVL_VERSION "\n");
}

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString file = QStringLiteral(":/icons/%1/tovalin.png").arg(size);
        // A missing size is skipped; with none present the icon stays null.
        if (QFileInfo::exists(file)) icon.addFile(file, QSize(size, size));
    }
    return icon;
}

// Help wins when both options are given. Errors are not looked at here, so "--help --bad" still
// prints the usage and ends with 0.
std::optional<int> printInformation(const QStringList& args) {
    const LaunchOptions options = parseArguments(args);
    if (!options.help && !options.version) return std::nullopt;
    const QString text = options.help ? usageText() : versionText();
    // The converted bytes are a temporary that lives until the end of this statement, long enough
    // for the call.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

std::optional<int> rejectBadArguments(const QStringList& args) {
    const LaunchOptions options = parseArguments(args);
    if (options.error.isEmpty()) return std::nullopt;
    std::fprintf(stderr, "%s\n%s", qPrintable(options.error), qPrintable(usageText()));
    return 2;
}

void prepareApplication() {
    keepFreedMemoryForReuse();
    // QStandardPaths derives application-specific folders from these two names, so changing either
    // changes where such folders are looked for.
    QCoreApplication::setOrganizationName(QStringLiteral("tovalinworks"));
    QCoreApplication::setApplicationName(QStringLiteral("Tovalin Player"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tovalin Player"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tovalin"));
    // Qt requires this before the application object exists. PassThrough keeps a scale of 1.5 as
    // it is instead of rounding it to 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

namespace {

// Lives as long as the window; made its child after the root screen so that
// it is destroyed after the screens that use it.
struct AppContext : QObject {
    // The music hub uses the store; it goes first.
    ~AppContext() override { MusicHub::shutdown(); }
    std::unique_ptr<KeyValueStore> store;
    // Built on the store and declared after it: members are destroyed in reverse order, so the
    // settings go first.
    std::unique_ptr<Settings> settings;
};

void applyTheme() {
    QApplication::setWindowIcon(programIcon());
    // create gives null for a style Qt does not have, and the current style then stays. setStyle
    // takes ownership.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(paletteFor(appScheme()));
    qApp->setStyleSheet(styleSheetFor(appScheme()));
}

// Turns a command-line path into the source to open, or a message for the
// picker when it cannot be opened.
struct PathChoice {
    // Either this is set or message is non-empty, never both; callers test just one of them.
    std::optional<MediaSource> source;
    // Set only when the argument was a file; empty for a folder.
    QString focusPath;
    QString message;
};

// Relative paths are taken from this process's working directory. For an existing "/p/a.jpg" the
// root is "/p" and the focus "/p/a.jpg"; for "/p/trip/" the root is "/p/trip", as cleanPath drops
// the trailing slash.
PathChoice resolvePath(const QString& arg) {
    PathChoice c;
    const QFileInfo info(arg);
    if (!info.exists()) {
        c.message = QStringLiteral("No such file or folder: %1").arg(arg);
        return c;
    }
    // Tested before the media type, so a folder named "trip.jpg" still opens as a folder.
    if (info.isDir()) {
        const QString root = QDir::cleanPath(info.absoluteFilePath());
        c.source = MediaSource{SourceType::filesystem, root, SourcePickerScreen::labelFor(root)};
        return c;
    }
    // Only the name is passed on; the file's contents are not read here.
    if (!detect(info.fileName())) {
        c.message = QStringLiteral("Not a photo or video: %1").arg(arg);
        return c;
    }
    const QString root = QDir::cleanPath(info.absolutePath());
    c.source = MediaSource{SourceType::filesystem, root, SourcePickerScreen::labelFor(root)};
    c.focusPath = QDir::cleanPath(info.absoluteFilePath());
    return c;
}

}  // namespace

namespace {

// Folders and media files dropped onto the window open as they would from
// the command line; anything else gets a short notice.
class DropHandler : public QObject {
public:
    // The root is also the parent, so the handler is destroyed with it.
    explicit DropHandler(TovalinApp& root) : QObject(&root), _root(root) {}

protected:
    // Returning true keeps a drag or drop from the root's own handlers; false lets other events
    // through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Qt's drag-enter and drag-move events both derive from QDropEvent, so one cast serves
            // both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls()) drag->acceptProposedAction();
            return true;
        }
        if (event->type() != QEvent::Drop) return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const QList<QUrl> urls = drop->mimeData()->urls();
        drop->acceptProposedAction();
        // Web links also count as URLs and pass the drag check, so they are sorted out here. Of
        // several dropped items, the first alone is considered.
        if (urls.isEmpty() || !urls.first().isLocalFile()) {
            _notice().show(QStringLiteral("Only folders and photo or video files can be opened."));
            return true;
        }
        const PathChoice choice = resolvePath(urls.first().toLocalFile());
        if (choice.source)
            _root.openAt(*choice.source, choice.focusPath);
        else
            _notice().show(choice.message);
        return true;
    }

private:
    Notice& _notice() {
        // One notice is reused. The QPointer turns null if it was deleted elsewhere, and the next
        // message then creates another.
        if (!_shown) _shown = new Notice(&_root);
        return *_shown;
    }

    TovalinApp& _root;
    QPointer<Notice> _shown;
};

}  // namespace

void acceptDrops(TovalinApp& root) {
    root.setAcceptDrops(true);
    root.installEventFilter(new DropHandler(root));
}

// Needs an existing QApplication. On Unix its constructor loads the user's locale, so the numeric
// locale has to be set after it, as happens here.
std::optional<int> startApp(QMainWindow& window, const QStringList& args) {
    // Both checks come before any set-up, so "--help" or a bad option ends the start without
    // touching settings or data.
    if (const std::optional<int> exitCode = printInformation(args)) return exitCode;
    if (const std::optional<int> exitCode = rejectBadArguments(args)) return exitCode;
    const LaunchOptions options = parseArguments(args);

    // 1. The toolkit: the one dark theme.
    applyTheme();
    // 2. The playback engine refuses to start under any other numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    // 3. Carry over a legacy data folder before anything reads the settings.
    migrateWindowsAppData();
    // 4. Settings.
    auto* context = new AppContext;
    context->store = openSettingsStore(appDataFolder());
    context->settings = std::make_unique<Settings>(*context->store);
    // 5. The music keeps its own keys in the same store.
    MusicHub::setStore(context->store.get());
    // 6. The last source, unless the command line names one.
    std::optional<MediaSource> initial = context->settings->lastSource();
    TovalinApp::Options appOptions;
    if (options.path) {
        PathChoice choice = resolvePath(*options.path);
        if (!choice.message.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(choice.message));
            appOptions.pickerMessage = choice.message;
            // Drops the last source, so that a mistyped path leads to the picker with its message
            // and not to the previous folder.
            initial.reset();
        } else {
            initial = choice.source;
            appOptions.focusPath = choice.focusPath;
        }
    }
    // 7. The native components' licences, for the licences screen.
    registerNativeLicences();
    // 8. The root of the user interface.
    auto* root = new TovalinApp(*context->settings, initial, appOptions, &window);
    window.setCentralWidget(root);
    // Qt deletes children in the order they joined the parent. Moving this above the root's
    // creation would free the settings while the root still exists.
    context->setParent(&window);
    acceptDrops(*root);
    // 9. What the user's input let go of goes back to the system once they pause.
    new HandBackAfterInput(*qApp, defaultScheduler());
    // 10. The window's pixels have their memory ready for each first paint.
    keepWindowBufferReady(window);
    // --music (a launcher's "Music" entry): the music screen on top of
    // whatever the start shows.
    if (options.music) root->_openMusic();
    return std::nullopt;
}

std::optional<int> handToRunningInstance(const QStringList& args) {
    const LaunchOptions options = parseArguments(args);
    if (options.newInstance || options.help || options.version || !options.error.isEmpty()) return std::nullopt;
    const std::optional<QString> socketPath = instanceSocketPath();
    if (!socketPath) return std::nullopt;
    InstanceRequest request;
    request.music = options.music;
    // The running program may have another working directory, so "trip" typed in "/data" is sent
    // as "/data/trip". Whether it exists is checked by the receiver.
    if (options.path) request.path = QFileInfo(*options.path).absoluteFilePath();
    // Any other outcome makes this process start normally, so a failed hand-over does not lose the
    // request.
    if (handOverToRunning(*socketPath, request) != HandOver::delivered) return std::nullopt;
    return 0;
}

void serveLaterStarts(QMainWindow& window, const QStringList& args) {
    if (parseArguments(args).newInstance) return;
    const std::optional<QString> socketPath = instanceSocketPath();
    if (!socketPath) return;
    auto* server = new InstanceServer(&window);
    if (!server->listen(*socketPath)) return;
    // The window is the connection's context, so the captured reference is not used after the
    // window is gone.
    QObject::connect(server, &InstanceServer::requested, &window, [&window](const InstanceRequest& request) {
        if (auto* root = qobject_cast<TovalinApp*>(window.centralWidget())) {
            // A start without a path leaves the open folder alone and just brings the window
            // forward. Music comes after the path, so it ends up on top.
            if (request.path) {
                const PathChoice choice = resolvePath(*request.path);
                if (choice.source)
                    root->openAt(*choice.source, choice.focusPath);
                else
                    root->showPickerMessage(choice.message);
            }
            if (request.music) root->_openMusic();
        }
        // Raising does not restore a minimised window. The test spares a maximised or full-screen
        // window, which showNormal would shrink.
        if (window.isMinimized()) window.showNormal();
        window.raise();
        window.activateWindow();
    });
}

void whenFirstContent(QMainWindow& window, std::function<void()> ready) {
    auto* root = qobject_cast<TovalinApp*>(window.centralWidget());
    // Checked before connecting, because a signal already sent would not come again and ready
    // would never run.
    if (!root || root->hasFirstContent()) {
        ready();
        return;
    }
    // Single-shot, so ready runs at most once; if the window is destroyed first, it does not run.
    QObject::connect(root, &TovalinApp::firstContent, &window, [ready = std::move(ready)] { ready(); },
                     Qt::SingleShotConnection);
}

}  // namespace tovalin
