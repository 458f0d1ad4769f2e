#pragma once

#include "screens/viewer_screen.h"
#include "src/library.h"
#include "src/platform/scheduler.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class QLabel;

namespace tovalin::test {

// A viewer over a real Library that indexes a real temporary folder; time
// runs on a fake scheduler shared by both.
class ViewerFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // Small distinct JPEGs named p01.jpg, p02.jpg ...
    void photos(int count);
    void file(const QString& name, const QByteArray& bytes);
    // Creates the viewer, then opens the library and waits for the scan and
    // the date pass to finish.
    ViewerScreen& open(SortSpec sort = SortSpec{SortField::name, false, 1}, QString rootPath = {});
    // Moves fake time until `done` holds (retries wait on the scheduler).
    bool settle(const std::function<bool()>& done);

    QLabel* label(const char* key) const;
    QString position() const;
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses and releases at a point of the viewer, on the widget a real
    // click there would reach.
    void clickAt(QPoint at);
    void doubleClickAt(QPoint at);
    QWidget* widgetAt(QPoint at) const;
    // Waits until the current page shows its decoded photo.
    bool waitForPicture();

    FakeScheduler sched;
    QTemporaryDir root;
    QTemporaryDir data;
    std::unique_ptr<Library> lib;
    std::unique_ptr<ViewerScreen> viewer;
    std::vector<SortSpec> sorts;
    std::vector<QString> calls;
    // What "Shuffle again" draws.
    std::int64_t shuffleSeed = 424242;
    // What the viewer's tools keep their state in (memory only by default).
    ViewerTools::Inputs toolInputs;
    // Runs inside the application's open-music callback.
    std::function<void()> onMusic;
};

}  // namespace tovalin::test
