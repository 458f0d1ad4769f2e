#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

namespace tovalin {

class Library;
class TopBar;

// The viewer's controls over the pages: the top bar with its sort button and
// its menu (key "viewerMenu": Music, Change folder, Overview, the viewer's tools with
// their keys shown beside them, a Slideshow submenu with its intervals and
// Loop, Keyboard shortcuts, Supported formats, Licences), and the previous and next arrows (keys "prev", "next") at the
// middle of the sides. A tap or Escape hides and shows them all together.
//
// The widgets are the screen's children, made in the constructor above
// whatever the screen holds so far. Owner thread: UI.
class ViewerChrome : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(int)> step;                  // an arrow: -1 or +1
        std::function<void()> openSort;                 // the sort button
        // The entry's value: "music", "folder", "overview", "formats", "licences", "info",
        // "rotateCw", "rotateCcw", "slideshow", "interval:N", "loop",
        // "zoomLock", "copy", "copyPath", "showInFolder" or "shortcuts".
        std::function<void(const QString&)> menuChosen;
    };

    ViewerChrome(QWidget* screen, Actions actions);

    bool visible() const { return _visible; }
    void toggle() { _visible = !_visible; }
    // Shows what is visible now; the arrows only where there is somewhere
    // to step.
    void apply(bool arrows);
    // The position line and the folder and status line, over everything else.
    void setLines(const QString& position, const QString& status);
    void layout(QSize size);

    QMenu* menu() const { return _menu; }
    // The entry (in the menu or its submenus) with this value, if any.
    QAction* action(const QString& value) const;
    // Ticks a checkable entry to match the state it shows.
    void setChecked(const QString& value, bool checked);

private:
    TopBar* _topBar = nullptr;
    QToolButton* _prev = nullptr;
    QToolButton* _next = nullptr;
    QMenu* _menu = nullptr;
    bool _visible = true;
};

// The top bar's two lines for the item at `index` of `library`: "3 / 12 ·
// name" (or the source's label when there are no items), then the item's
// folder and what the library is busy with.
struct ChromeLines {
    QString position;
    QString status;
};
ChromeLines chromeLines(Library& library, int index);

}  // namespace tovalin
