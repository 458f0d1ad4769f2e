#pragma once

#include <QRect>
#include <QStringList>
#include <functional>
#include <optional>

class QIcon;
class QMainWindow;

namespace tovalin {

class TovalinApp;

// What the command line asked for.
// Owner thread: UI.
struct LaunchOptions {
    bool help = false;
    bool version = false;
    bool newInstance = false;    // --new-instance: never hand over to a running copy
    bool music = false;          // --music: open the music screen at start
    std::optional<QString> path; // a folder, or a file whose folder opens at it
    QString error;               // non-empty: an unknown option or a stray argument
};

LaunchOptions parseArguments(const QStringList& args);

// Lets `root` take folders and files dropped onto it: each opens as it would
// from the command line; anything else shows a short notice.
void acceptDrops(TovalinApp& root);
QString usageText();
// "Tovalin Player " and the build's version, one line.
QString versionText();

// --help or --version: prints the usage or the version to stdout and gives
// the exit code 0; none for any other command line. Needs no application
// object, so the host answers these before it looks for a display.
std::optional<int> printInformation(const QStringList& args);

// An unknown option or a stray argument: prints what is wrong and the usage
// to stderr and gives the exit code 2; none for a valid command line. Needs
// no application object either.
std::optional<int> rejectBadArguments(const QStringList& args);

// The window place given with Qt's -qwindowgeometry (or X11's -geometry) in
// the raw command line: "WxH+X+Y", "WxH" or "+X+Y", the rest taken from
// `fallback`; none when absent or malformed. Qt applies it only when the
// window is first shown; the host takes it before the first layout so that
// the first photo decodes for the final size.
std::optional<QRect> windowGeometryArgument(const QStringList& rawArgs, const QRect& fallback);

// One running program per user. Unless the command line asks for
// --new-instance (or is invalid, or only asks for --help/--version), hands its
// folder or file to the program already running for this user and gives the
// exit code 0 when that one took it; none when this process should start.
std::optional<int> handToRunningInstance(const QStringList& args);

// Makes the program in `window` the one later starts hand over to: their
// folder or file opens in it (the music screen with --music) and the window
// comes to the front. Does nothing with --new-instance.
void serveLaterStarts(QMainWindow& window, const QStringList& args);

// The program's icon at every size it was rendered to (none on a build
// without the rendered icons). startApp makes it every window's icon.
QIcon programIcon();

// Process-wide settings the host applies before it creates the QApplication.
void prepareApplication();

// The application's start-up (toolkit and playback-engine set-up, data
// migration, settings, licences) and the root screen placed in `window`.
// Gives an exit code when the program should end at once (usage printed),
// none when the caller should show the window and run the event loop.
std::optional<int> startApp(QMainWindow& window, const QStringList& args);

// Calls `ready` once the root screen placed by startApp has something
// settled to show (at once for the picker; for a folder, once its first
// photo is being decoded, or a card or the empty text stands), so that the
// host shows the window with its first photo on the way rather than an
// empty "Scanning…" frame first. Calls it at once without a root screen.
void whenFirstContent(QMainWindow& window, std::function<void()> ready);

}  // namespace tovalin
