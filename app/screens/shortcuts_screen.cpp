/*
 * Holds the table of keys and descriptions and builds a page from it, one grid row per entry, so a
 * line added to the table appears without a change to the layout code. The table is text only: it
 * binds no keys. Closing goes through the callback alone, from the button or the keyboard; the
 * page neither hides nor deletes itself, which is left to whoever supplied the callback.
 */
#include "screens/shortcuts_screen.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovalin {

const QList<ShortcutRow>& viewerShortcuts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
    static const QList<ShortcutRow> rows{
        {QStringLiteral("Right, Page Down"), QStringLiteral("Next item")},
        {QStringLiteral("Left, Page Up"), QStringLiteral("Previous item")},
        {QStringLiteral("Home, End"), QStringLiteral("First item, last item")},
        {QStringLiteral("Space"), QStringLiteral("Play or pause the video")},
        {QStringLiteral("S"), QStringLiteral("Sort")},
        {QStringLiteral("G"), QStringLiteral("Overview: all items as a grid of thumbnails")},
        {QStringLiteral("F"), QStringLiteral("Supported formats")},
        {QStringLiteral("L"), QStringLiteral("Licences")},
        {QStringLiteral("Escape"), QStringLiteral("Hide or show the controls")},
        {QStringLiteral("F11"), QStringLiteral("Full screen")},
        {QStringLiteral("I"), QStringLiteral("Information")},
        {QStringLiteral("R"), QStringLiteral("Rotate the view clockwise")},
        {QStringLiteral("Shift+R"), QStringLiteral("Rotate the view counter-clockwise")},
        {QStringLiteral("F5"), QStringLiteral("Start or stop the slideshow (any key or click stops it)")},
        {QStringLiteral("Z"), QStringLiteral("Zoom lock: keep the zoom for photos of the same size")},
        {QStringLiteral("Ctrl+C"), QStringLiteral("Copy the picture (a video's path)")},
        {QStringLiteral("Ctrl+Shift+C"), QStringLiteral("Copy the file's path")},
        {QStringLiteral("Ctrl+E"), QStringLiteral("Show in folder")},
        {QStringLiteral("Delete"), QStringLiteral("Explains that files are never deleted here")},
        {QStringLiteral("?"), QStringLiteral("Keyboard shortcuts")},
    };
    return rows;
}

ShortcutsScreen::ShortcutsScreen(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), _onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("shortcuts"));
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(48, 48, 48, 48);
    // This stretch and the equal one after the button share the spare height, which keeps the
    // content vertically centred.
    outer->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Keyboard shortcuts"), this);
    QFont tf = title->font();
    tf.setPixelSize(24);
    tf.setBold(true);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: white;"));
    outer->addWidget(title, 0, Qt::AlignHCenter);
    outer->addSpacing(16);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const ShortcutRow& r : viewerShortcuts()) {
        auto* keys = new QLabel(r.keys, this);
        keys->setObjectName(QStringLiteral("shortcutKeys"));
        keys->setStyleSheet(QStringLiteral("color: rgb(168, 210, 230); font-weight: bold;"));
        auto* action = new QLabel(r.action, this);
        action->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 220);"));
        grid->addWidget(keys, row, 0, Qt::AlignRight);
        grid->addWidget(action, row, 1, Qt::AlignLeft);
        ++row;
    }
    // The box lets the two columns be centred as one block. Setting the layout also moves the
    // labels, created as children of the page, under the box.
    auto* gridBox = new QWidget(this);
    gridBox->setLayout(grid);
    outer->addWidget(gridBox, 0, Qt::AlignHCenter);
    outer->addSpacing(20);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("shortcutsClose"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (_onClose) _onClose();
    });
    outer->addWidget(close, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

void ShortcutsScreen::keyPressEvent(QKeyEvent* event) {
    // The typed text is compared as well as the key code, so a layout that reports the question
    // mark under another key code still closes the page.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Question || event->text() == QLatin1String("?")) {
        if (_onClose) _onClose();
        return;
    }
    // The base class ignores keys it does not use, so they travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

void ShortcutsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An alpha of 220 out of 255 is about 86% black, so the content behind stays faintly visible.
    p.fillRect(rect(), QColor(0, 0, 0, 220));
}

}  // namespace tovalin
