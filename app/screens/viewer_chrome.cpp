/*
 * Creates the controls that float over the viewer and turns their clicks into calls of the three
 * actions. A menu entry is known by a string value kept as its data: the same value is sent to
 * `menuChosen` and used by `action` and `setChecked` to find the entry. Visibility is a flag that
 * `toggle` only flips, so `apply` has to follow before the widgets change. The text of the top bar
 * is worked out separately by `chromeLines` and handed in through `setLines`.
 */
#include "screens/viewer_chrome.h"

#include "src/library.h"
#include "src/platform/ui_thread.h"
#include "src/ui/glyphs.h"
#include "src/ui/icon_button.h"
#include "src/viewer/top_bar.h"

#include <QActionGroup>
#include <QMenu>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace tovalin {
namespace {

const QString kSeparator = QStringLiteral("  \u00b7  ");

// The three blacks have alpha 77, 115 and 153 of 255, about 30, 45 and 60 percent, so the picture
// shows through the button. The white glyph is at about 85 percent.
QToolButton* arrowButton(const char* key, Glyph glyph, QWidget* parent) {
    QToolButton* b = roundIconButton(parent, QString::fromLatin1(key),
                                     {80, 64, QColor(0, 0, 0, 77), QColor(0, 0, 0, 115), QColor(0, 0, 0, 153)});
    b->setIcon(glyphIcon(glyph, QColor(255, 255, 255, 217)));
    return b;
}

}  // namespace

// Each connection copies the function it needs, so `actions` may go away after construction. The
// functions are called without a test: all three must be set, since calling an empty
// `std::function` throws.
ViewerChrome::ViewerChrome(QWidget* screen, Actions actions) : QObject(screen) {
    _prev = arrowButton("prev", Glyph::chevronLeft, screen);
    _next = arrowButton("next", Glyph::chevronRight, screen);
    connect(_prev, &QToolButton::clicked, this, [step = actions.step] { step(-1); });
    connect(_next, &QToolButton::clicked, this, [step = actions.step] { step(+1); });

    _topBar = new TopBar(screen);
    connect(_topBar->sortButton(), &QToolButton::clicked, this, [open = actions.openSort] { open(); });
    _menu = new QMenu(screen);
    _menu->setObjectName(QStringLiteral("viewerMenu"));
    // Adds an entry whose value is stored as data for lookups and also captured for the callback.
    // Text after a tab is drawn in the menu's shortcut column without registering a shortcut.
    const auto add = [this, chosen = actions.menuChosen](QMenu* menu, const QString& text, const QString& value,
                                                          const char* keys = nullptr, bool checkable = false) {
        // The key is only shown beside the entry: the screen takes the keys itself.
        QAction* a = menu->addAction(keys ? text + QLatin1Char('\t') + QString::fromLatin1(keys) : text);
        a->setData(value);
        a->setCheckable(checkable);
        // A checkable entry has already changed its tick when `triggered` arrives, so the owner
        // has to call `setChecked` if the real state turns out different.
        connect(a, &QAction::triggered, this, [chosen, value] { chosen(value); });
        return a;
    };
    add(_menu, QStringLiteral("Music"), QStringLiteral("music"));
    add(_menu, QStringLiteral("Change folder"), QStringLiteral("folder"));
    add(_menu, QStringLiteral("Overview"), QStringLiteral("overview"), "G");
    _menu->addSeparator();
    add(_menu, QStringLiteral("Information"), QStringLiteral("info"), "I", true);
    add(_menu, QStringLiteral("Rotate clockwise"), QStringLiteral("rotateCw"), "R");
    add(_menu, QStringLiteral("Rotate counter-clockwise"), QStringLiteral("rotateCcw"), "Shift+R");
    QMenu* slideshow = _menu->addMenu(QStringLiteral("Slideshow"));
    slideshow->setObjectName(QStringLiteral("slideshowMenu"));
    add(slideshow, QStringLiteral("Start slideshow"), QStringLiteral("slideshow"), "F5", true);
    slideshow->addSeparator();
    // An action group is exclusive by default: ticking "5 seconds" (value "interval:5") unticks
    // the interval before it. Loop stays outside the group and keeps its own tick.
    auto* intervals = new QActionGroup(slideshow);
    for (int seconds : {2, 3, 5, 10, 20})
        intervals->addAction(add(slideshow, QStringLiteral("%1 seconds").arg(seconds),
                                 QStringLiteral("interval:%1").arg(seconds), nullptr, true));
    slideshow->addSeparator();
    add(slideshow, QStringLiteral("Loop"), QStringLiteral("loop"), nullptr, true);
    add(_menu, QStringLiteral("Zoom lock"), QStringLiteral("zoomLock"), "Z", true);
    add(_menu, QStringLiteral("Copy picture"), QStringLiteral("copy"), "Ctrl+C");
    add(_menu, QStringLiteral("Copy path"), QStringLiteral("copyPath"), "Ctrl+Shift+C");
    add(_menu, QStringLiteral("Show in folder"), QStringLiteral("showInFolder"), "Ctrl+E");
    _menu->addSeparator();
    add(_menu, QStringLiteral("Keyboard shortcuts"), QStringLiteral("shortcuts"), "?");
    add(_menu, QStringLiteral("Supported formats"), QStringLiteral("formats"), "F");
    add(_menu, QStringLiteral("Licences"), QStringLiteral("licences"), "L");
    connect(_topBar->menuButton(), &QToolButton::clicked, this, [this] {
        // Opens at the button's lower left corner, in global coordinates as `popup` expects, and
        // returns without waiting for a choice.
        _menu->popup(_topBar->menuButton()->mapToGlobal(QPoint(0, _topBar->menuButton()->height())));
    });
}

QAction* ViewerChrome::action(const QString& value) const {
    // The search is recursive, so it also reaches the Slideshow submenu. The first match wins, so
    // values must be unique; separators carry no data and read as an empty string.
    for (QAction* a : _menu->findChildren<QAction*>())
        if (a->data().toString() == value) return a;
    return nullptr;
}

void ViewerChrome::setChecked(const QString& value, bool checked) {
    assertOwnerThread(this);
    // An unknown value is ignored. Setting the tick from code does not emit `triggered`, so this
    // never calls `menuChosen` back.
    if (QAction* a = action(value)) a->setChecked(checked);
}

void ViewerChrome::apply(bool arrows) {
    assertOwnerThread(this);
    // The arrows need both the shared flag and somewhere to go; the top bar follows the flag
    // alone.
    _prev->setVisible(_visible && arrows);
    _next->setVisible(_visible && arrows);
    _topBar->setVisible(_visible);
}

void ViewerChrome::setLines(const QString& position, const QString& status) {
    assertOwnerThread(this);
    _topBar->setLines(position, status);
    // Raised on each update, because widgets created or raised since the last one would otherwise
    // cover the controls.
    _topBar->raise();
    _prev->raise();
    _next->raise();
}

void ViewerChrome::layout(QSize size) {
    assertOwnerThread(this);
    _topBar->setGeometry(0, 0, size.width(), TopBar::kHeight);
    // Centres the arrows over the full height, not the part below the top bar: a height of 600 and
    // an arrow of 64 give y = 268.
    const int y = (size.height() - _prev->height()) / 2;
    _prev->move(4, y);
    _next->move(size.width() - 4 - _next->width(), y);
}

ChromeLines chromeLines(Library& library, int index) {
    const QList<qint64>& ids = library.ids();
    const int n = int(ids.size());
    ChromeLines lines;
    std::optional<MediaItem> item;
    if (n > 0) {
        // The index may be stale after the list shrank: index 12 in a list of 5 becomes 4 and
        // reads "5 / 5". If the item cannot be read, the position still appears, without a name.
        const int i = std::clamp(index, 0, n - 1);
        item = library.item(ids.at(i));
        lines.position = QStringLiteral("%1 / %2").arg(i + 1).arg(n) + kSeparator + (item ? item->name : QString());
    } else {
        lines.position = library.source().label;
    }
    QStringList parts;
    if (item && !item->folder.isEmpty()) parts << item->folder;
    // At most one activity is shown, and scanning goes before reading dates. With no folder and no
    // activity the status line is empty.
    if (library.scanning())
        parts << QStringLiteral("Scanning\u2026 %1 found").arg(library.found());
    else if (library.readingDates())
        parts << QStringLiteral("Reading dates\u2026");
    lines.status = parts.join(kSeparator);
    return lines;
}

}  // namespace tovalin
