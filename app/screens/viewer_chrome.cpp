#include "screens/viewer_chrome.h"

#include "src/library.h"
#include "src/platform/ui_thread.h"
#include "src/ui/glyphs.h"
#include "src/ui/icon_button.h"
#include "src/viewer/top_bar.h"

#include <QMenu>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace tovalin {
namespace {

const QString kSeparator = QStringLiteral("  \u00b7  ");

QToolButton* arrowButton(const char* key, Glyph glyph, QWidget* parent) {
    QToolButton* b = roundIconButton(parent, QString::fromLatin1(key),
                                     {80, 64, QColor(0, 0, 0, 77), QColor(0, 0, 0, 115), QColor(0, 0, 0, 153)});
    b->setIcon(glyphIcon(glyph, QColor(255, 255, 255, 217)));
    return b;
}

}  // namespace

ViewerChrome::ViewerChrome(QWidget* screen, Actions actions) : QObject(screen) {
    _prev = arrowButton("prev", Glyph::chevronLeft, screen);
    _next = arrowButton("next", Glyph::chevronRight, screen);
    connect(_prev, &QToolButton::clicked, this, [step = actions.step] { step(-1); });
    connect(_next, &QToolButton::clicked, this, [step = actions.step] { step(+1); });

    _topBar = new TopBar(screen);
    connect(_topBar->sortButton(), &QToolButton::clicked, this, [open = actions.openSort] { open(); });
    _menu = new QMenu(screen);
    _menu->setObjectName(QStringLiteral("viewerMenu"));
    const std::pair<QString, QString> entries[] = {{QStringLiteral("Music"), QStringLiteral("music")},
                                                   {QStringLiteral("Change folder"), QStringLiteral("folder")},
                                                   {QStringLiteral("Supported formats"), QStringLiteral("formats")},
                                                   {QStringLiteral("Licences"), QStringLiteral("licences")},
                                                   {QStringLiteral("Overview"), QStringLiteral("overview")}};
    for (const auto& [text, value] : entries) {
        QAction* a = _menu->addAction(text);
        a->setData(value);
        connect(a, &QAction::triggered, this, [chosen = actions.menuChosen, value] { chosen(value); });
    }
    connect(_topBar->menuButton(), &QToolButton::clicked, this, [this] {
        _menu->popup(_topBar->menuButton()->mapToGlobal(QPoint(0, _topBar->menuButton()->height())));
    });
}

void ViewerChrome::apply(bool arrows) {
    assertOwnerThread(this);
    _prev->setVisible(_visible && arrows);
    _next->setVisible(_visible && arrows);
    _topBar->setVisible(_visible);
}

void ViewerChrome::setLines(const QString& position, const QString& status) {
    assertOwnerThread(this);
    _topBar->setLines(position, status);
    _topBar->raise();
    _prev->raise();
    _next->raise();
}

void ViewerChrome::layout(QSize size) {
    assertOwnerThread(this);
    _topBar->setGeometry(0, 0, size.width(), TopBar::kHeight);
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
        const int i = std::clamp(index, 0, n - 1);
        item = library.item(ids.at(i));
        lines.position = QStringLiteral("%1 / %2").arg(i + 1).arg(n) + kSeparator + (item ? item->name : QString());
    } else {
        lines.position = library.source().label;
    }
    QStringList parts;
    if (item && !item->folder.isEmpty()) parts << item->folder;
    if (library.scanning())
        parts << QStringLiteral("Scanning\u2026 %1 found").arg(library.found());
    else if (library.readingDates())
        parts << QStringLiteral("Reading dates\u2026");
    lines.status = parts.join(kSeparator);
    return lines;
}

}  // namespace tovalin
