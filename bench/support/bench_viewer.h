#pragma once
// The program's look and a full-screen viewer over a folder, as the host sets
// them up, for the benchmarks that drive the viewer inside their own process.

#include "screens/viewer_screen.h"
#include "src/library.h"
#include "src/platform/memory_reuse.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <clocale>
#include <memory>

namespace tovalin::bench {

// Before the QApplication: the allocator as the host sets it.
inline void prepareProcess() { keepFreedMemoryForReuse(); }

// After the QApplication: the numeric locale libmpv needs and the app's look.
inline void applyAppLook(QApplication& app) {
    std::setlocale(LC_NUMERIC, "C");
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(paletteFor(appScheme()));
    app.setStyleSheet(styleSheetFor(appScheme()));
}

// A viewer in a frameless 1920 x 1080 window over `dir`, sorted by name, with
// a fresh index (the first photo waits for the scan, as on a first visit).
struct BenchViewer {
    QTemporaryDir data;
    std::unique_ptr<Library> library;
    std::unique_ptr<ViewerScreen> viewer;

    explicit BenchViewer(const QString& dir) {
        library = std::make_unique<Library>(MediaSource{SourceType::filesystem, dir, QDir(dir).dirName()},
                                            SortSpec{SortField::name, false, 1}, defaultScheduler(), data.path());
        viewer = std::make_unique<ViewerScreen>(*library, ViewerScreen::Callbacks{});
        viewer->setWindowFlag(Qt::FramelessWindowHint);
        viewer->setGeometry(0, 0, 1920, 1080);
        viewer->show();
        library->open();
    }
    ~BenchViewer() {
        viewer.reset();  // the screen uses the library until it goes
        library.reset();
    }
};

}  // namespace tovalin::bench
