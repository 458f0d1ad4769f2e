#pragma once

#include <QStringList>
#include <optional>

class QMainWindow;

namespace tovalin {

// What the command line asked for.
struct LaunchOptions {
    bool help = false;
    bool music = false;          // --music: open the music screen at start
    std::optional<QString> path; // a folder, or a file whose folder opens at it
    QString error;               // non-empty: an unknown option or a stray argument
};

LaunchOptions parseArguments(const QStringList& args);
QString usageText();

// Process-wide settings the host applies before it creates the QApplication.
void prepareApplication();

// The application's start-up (toolkit and playback-engine set-up, data
// migration, settings, licences) and the root screen placed in `window`.
// Gives an exit code when the program should end at once (usage printed),
// none when the caller should show the window and run the event loop.
std::optional<int> startApp(QMainWindow& window, const QStringList& args);

}  // namespace tovalin
