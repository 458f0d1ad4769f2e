/*
 * Shows the library's folder list and never edits a copy of it. A remove button only tells the
 * library, whose changed() signal leads back to _rebuild(), which discards the rows and makes them
 * all anew. The rows live in a container of their own, so the heading and the add button outlast
 * each rebuild.
 */
#include "screens/music/music_folders_sheet.h"

#include "screens/music/music_elided_label.h"
#include "src/ui/glyphs.h"
#include "src/music/music_library.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovalin {
namespace {

QString baseName(const QString& path) {
    // Both kinds of slash separate, and empty parts are dropped, so a trailing slash does no harm:
    // "D:\Music\" gives "Music". A bare "/" has no parts left and is returned as it is.
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.back();
}

QLabel* glyphLabel(Glyph glyph, const QColor& color, QWidget* parent) {
    auto* icon = new QLabel(parent);
    // The pixmap is made for the parent's pixel density: at a ratio of 2 it holds 48 x 48 device
    // pixels and still fills the 24 x 24 label.
    icon->setPixmap(glyphIcon(glyph, color).pixmap(QSize(24, 24), parent->devicePixelRatioF()));
    icon->setFixedSize(24, 24);
    return icon;
}

}  // namespace

MusicFoldersSheet::MusicFoldersSheet(MusicLibrary& library, std::function<void()> addFolder, QWidget* host)
    : MusicOverlay(Placement::bottomSheet, host), _library(library), _addFolder(std::move(addFolder)) {
    setObjectName(QStringLiteral("musicFoldersSheet"));
    const ColorScheme& s = appScheme();
    auto* heading = new QLabel(QStringLiteral("Music folders"), panel());
    heading->setObjectName(QStringLiteral("foldersHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    heading->setContentsMargins(24, 4, 24, 12);
    panelLayout()->addWidget(heading);

    _rows = new QWidget(panel());
    auto* rows = new QVBoxLayout(_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    panelLayout()->addWidget(_rows);

    auto* add = new QPushButton(QStringLiteral("Add a music folder"), panel());
    add->setObjectName(QStringLiteral("foldersAdd"));
    add->setIcon(glyphIcon(Glyph::createFolder, s.primary));
    add->setIconSize(QSize(24, 24));
    add->setFlat(true);
    add->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 24px; border-radius: 0; "
                                      "min-height: 56px; color: %1; background: transparent; border: none; }"
                                      "QPushButton:hover { background: %2; }")
                           .arg(s.primary.name(), s.surfaceContainer.name()));
    connect(add, &QPushButton::clicked, this, [this] {
        // The sheet goes first; Add folder runs from the screen, not from a
        // deleted sheet.
        std::function<void()> addFolder = _addFolder;
        dismiss();
        if (addFolder) addFolder();
    });
    panelLayout()->addWidget(add);

    connect(&_library, &MusicLibrary::changed, this, &MusicFoldersSheet::_rebuild);
    // The first fill happens while the sheet is not yet visible, so it leaves out the call to
    // place().
    _rebuild();
}

void MusicFoldersSheet::_rebuild() {
    const ColorScheme& s = appScheme();
    auto* rows = static_cast<QVBoxLayout*>(_rows->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        // A click on a remove button can lead here while that button is still delivering its
        // signal, so the row is deleted later, not at once. The layout item is different: takeAt()
        // hands it over, and it must be deleted here.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The loop variable is a reference that ends with its turn, so the remove handler captures its
    // own copy of the path.
    for (const QString& folder : _library.folders()) {
        auto* row = new QWidget(_rows);
        row->setObjectName(QStringLiteral("folderRow:") + folder);
        row->setFixedHeight(64);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(24, 4, 12, 4);
        line->setSpacing(16);
        line->addWidget(glyphLabel(Glyph::folder, s.onSurfaceVariant, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedLabel(row);
        name->setText(baseName(folder));
        auto* path = new ElidedLabel(row);
        path->setText(folder);
        QFont small = path->font();
        small.setPointSizeF(small.pointSizeF() * 0.86);
        path->setFont(small);
        QPalette muted = path->palette();
        // ElidedLabel paints with the palette's foreground role, so the muted colour is set there.
        muted.setColor(QPalette::WindowText, s.onSurfaceVariant);
        path->setPalette(muted);
        texts->addStretch(1);
        texts->addWidget(name);
        texts->addWidget(path);
        texts->addStretch(1);
        // The texts take all the width the icon and the button leave, and the labels elide within
        // it.
        line->addLayout(texts, 1);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("folderRemove:") + folder);
        remove->setToolTip(QStringLiteral("Take off the list (files are not touched)"));
        remove->setIcon(glyphIcon(Glyph::removeCircle, s.onSurfaceVariant));
        remove->setIconSize(QSize(24, 24));
        remove->setAutoRaise(true);
        // The list is stored at once and the library notifies, which
        // redraws the sheet; the rescan's end redraws it again.
        connect(remove, &QToolButton::clicked, this, [this, folder] { _library.removeFolder(folder); });
        line->addWidget(remove);
        rows->addWidget(row);
    }
    // Adding or removing rows changes the height the sheet needs, so a visible one is placed
    // again.
    if (isVisible()) place();
}

}  // namespace tovalin
