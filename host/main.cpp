// The native host: creates the application and the window, then enters the
// application library, which holds everything else.
#include "app_main.h"
#include "main_window.h"

#include "platform_host.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    tovalin::PlatformHost host;
    const QStringList rawArgs = host.arguments(argc, argv);  // before Qt takes its own options out
    // --help and --version answer without a display.
    if (const std::optional<int> exitCode = tovalin::printInformation(rawArgs.mid(1))) return *exitCode;
    if (!host.haveDisplay()) {
        // Qt's own options are still in the command line here; without a
        // display they would not help anyway.
        if (const std::optional<int> exitCode = tovalin::rejectBadArguments(rawArgs.mid(1))) return *exitCode;
        std::fputs("tovalin: no display found. Start it inside a desktop session, or under a virtual\n"
                   "display: xvfb-run -a -s \"-screen 0 1920x1080x24\" tovalin [FOLDER|FILE]\n",
                   stderr);
        return 1;
    }
    tovalin::prepareApplication();
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (const std::optional<int> exitCode = tovalin::handToRunningInstance(args)) return *exitCode;
    tovalin::MainWindow window;
    const std::optional<QRect> place = tovalin::windowGeometryArgument(rawArgs, window.geometry());
    if (place) window.setGeometry(*place);
    host.windowCreated(window, !place);
    if (const std::optional<int> exitCode = tovalin::startApp(window, args)) return *exitCode;
    tovalin::serveLaterStarts(window, args);
    window.showWhenReady();
    return app.exec();
}
