#pragma once

#include "src/settings.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace tovalin {

// The first screen when no source is open: open a folder, the (not yet
// available) cloud folder, and the music screen. Owner thread: UI.
class SourcePickerScreen : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const MediaSource&)> onOpen;
        std::function<void()> onOpenMusic;  // no "Music" button when empty
    };

    explicit SourcePickerScreen(Callbacks callbacks, QWidget* parent = nullptr);

    // A short line shown under the buttons (for example why a path given on
    // the command line was not opened); empty hides it.
    void setMessage(const QString& message);

    // The label for a chosen folder: its last non-empty part at either separator.
    static QString labelFor(const QString& path);

private:
    void _desktopFolder();
    void _refresh() {}  // storage access is always granted on the desktop

    Callbacks _callbacks;
    QLabel* _message = nullptr;
};

}  // namespace tovalin
