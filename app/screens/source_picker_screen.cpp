/*
 * Builds the start page once, in the constructor: a fixed bar above a scrolling, centred column of
 * buttons, with a message label under them that starts hidden. The folder button asks the folder
 * picker for a path and passes it to `onOpen` as a filesystem source, labelled with the last part
 * of that path. After construction only the message label changes; the set of buttons is fixed by
 * the callbacks given at the start.
 */
#include "screens/source_picker_screen.h"

#include "folder_picker.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace tovalin {

// The body reads `_callbacks`, because the parameter has already been moved from: testing the
// parameter's `onOpenMusic` could find it empty and drop the Music button.
SourcePickerScreen::SourcePickerScreen(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), _callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("sourcePicker"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* topBar = new QWidget(this);
    topBar->setObjectName(QStringLiteral("topBar"));
    // Lets a style sheet rule paint the background of this plain widget.
    topBar->setAttribute(Qt::WA_StyledBackground, true);
    topBar->setFixedHeight(64);
    auto* barLayout = new QHBoxLayout(topBar);
    barLayout->setContentsMargins(16, 0, 16, 0);
    auto* title = new QLabel(QStringLiteral("Tovalin Player"), topBar);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    title->setFont(titleFont);
    barLayout->addWidget(title);
    outer->addWidget(topBar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* center = new QHBoxLayout(body);
    auto* column = new QWidget(body);
    column->setMaximumWidth(460);
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* col = new QVBoxLayout(column);
    col->setSpacing(0);

    auto* pick = new QPushButton(QStringLiteral("Open a folder"), column);
    pick->setObjectName(QStringLiteral("pickDesktop"));
    pick->setProperty("filled", true);
    pick->setIcon(QIcon::fromTheme(QStringLiteral("folder-open"), style()->standardIcon(QStyle::SP_DirOpenIcon)));
    connect(pick, &QPushButton::clicked, this, &SourcePickerScreen::_desktopFolder);
    col->addWidget(pick);
    col->addSpacing(20);

    auto* drive = new QPushButton(QStringLiteral("Google Drive folder (coming soon)"), column);
    drive->setObjectName(QStringLiteral("pickDrive"));
    drive->setProperty("outlined", true);
    drive->setEnabled(false);
    col->addWidget(drive);

    // Decided once, here. The button exists only with a callback behind it, which is why its click
    // handler calls `onOpenMusic` without testing it again.
    if (_callbacks.onOpenMusic) {
        col->addSpacing(20);
        auto* music = new QPushButton(QStringLiteral("Music"), column);
        music->setObjectName(QStringLiteral("openMusic"));
        music->setProperty("outlined", true);
        music->setIcon(QIcon::fromTheme(QStringLiteral("folder-music"), style()->standardIcon(QStyle::SP_MediaVolume)));
        connect(music, &QPushButton::clicked, this, [this] { _callbacks.onOpenMusic(); });
        col->addWidget(music);
    }

    _message = new QLabel(column);
    _message->setObjectName(QStringLiteral("pickerMessage"));
    _message->setWordWrap(true);
    _message->setAlignment(Qt::AlignCenter);
    _message->setContentsMargins(0, 24, 0, 0);
    // A hidden widget takes no room in a layout, so the label's 24-pixel top margin does not push
    // the buttons off centre until there is a message.
    _message->hide();
    col->addWidget(_message);

    center->addStretch(1);
    // With stretch 100 against 1 on each side, the column takes nearly all the width until it
    // reaches its 460-pixel maximum; the rest then goes equally to both sides and keeps it
    // centred.
    center->addWidget(column, 100);
    center->addStretch(1);
    auto* wrap = new QWidget(scroll);
    auto* wrapLayout = new QVBoxLayout(wrap);
    wrapLayout->addStretch(1);
    wrapLayout->addWidget(body);
    wrapLayout->addStretch(1);
    scroll->setWidget(wrap);
    outer->addWidget(scroll, 1);
    _refresh();
}

void SourcePickerScreen::setMessage(const QString& message) {
    _message->setText(message);
    _message->setVisible(!message.isEmpty());
}

QString SourcePickerScreen::labelFor(const QString& path) {
    // Splits at both separators on every system and skips empty parts, so "C:\Photos\Trip/" gives
    // "Trip". A path of separators alone, such as "/", leaves no parts and is returned whole, so
    // the label is not blank.
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? path : parts.back();
}

void SourcePickerScreen::_desktopFolder() {
    const std::optional<QString> chosen = folderPicker().pickFolder(this, QStringLiteral("Open"));
    // Without a chosen path nothing is reported and the page stays as it was.
    if (!chosen) return;
    if (_callbacks.onOpen) _callbacks.onOpen(MediaSource{SourceType::filesystem, *chosen, labelFor(*chosen)});
}

}  // namespace tovalin
