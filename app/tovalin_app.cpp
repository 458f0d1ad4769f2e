#include "tovalin_app.h"

#include "screens/source_picker_screen.h"
#include "src/library.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tovalin {
namespace {

// Stands in for the viewer: names the open folder, follows the scan and
// offers the way back.
QWidget* makeOpenedSourceScreen(Library& library, std::function<void()> onChangeFolder) {
    const MediaSource& source = library.source();
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("openedSource"));
    auto* layout = new QVBoxLayout(screen);
    layout->addStretch(1);
    auto* label = new QLabel(source.label, screen);
    label->setObjectName(QStringLiteral("sourceLabel"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* status = new QLabel(screen);
    status->setObjectName(QStringLiteral("sourceStatus"));
    status->setAlignment(Qt::AlignCenter);
    layout->addWidget(status);
    auto update = [&library, status] {
        QString text = QStringLiteral("%1 items").arg(library.ids().size());
        if (library.needsAccess()) text = QStringLiteral("Can't read this folder.");
        else if (library.error()) text = *library.error();
        else if (library.scanning()) text += QStringLiteral(" · Scanning…");
        status->setText(text);
    };
    QObject::connect(&library, &Library::changed, status, update);
    update();
    auto* change = new QPushButton(QStringLiteral("Change folder"), screen);
    change->setObjectName(QStringLiteral("changeFolder"));
    change->setProperty("outlined", true);
    QObject::connect(change, &QPushButton::clicked, screen, std::move(onChangeFolder));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(change);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    return screen;
}

}  // namespace

TovalinApp::TovalinApp(Settings& settings, std::optional<MediaSource> initialSource, Options options,
                       QWidget* parent)
    : QWidget(parent), _settings(settings), _focusPath(options.focusPath), _pickerMessage(options.pickerMessage) {
    setObjectName(QStringLiteral("tovalinApp"));
    _pages = new QStackedLayout(this);
    _pages->setStackingMode(QStackedLayout::StackOne);
    if (initialSource)
        _open(*initialSource);
    else
        _rebuild();
}

TovalinApp::~TovalinApp() = default;

void TovalinApp::_open(const MediaSource& source) {
    // The old library's worker is stopped before the new one starts.
    if (_library) _library->dispose();
    auto library = std::make_unique<Library>(source, _settings.sort());
    _settings.setLastSource(source);
    _source = source;
    _showPicker = false;
    _pickerMessage.clear();
    std::unique_ptr<Library> old = std::exchange(_library, std::move(library));
    _rebuild();
    // The old screens are deleted later (this may run inside one of their
    // handlers); the old library goes after them.
    if (old) old.release()->deleteLater();
    _library->open();
}

void TovalinApp::_setSort(const SortSpec& sort) {
    _settings.setSort(sort);
    if (_library) _library->setSort(sort);
}

void TovalinApp::changeFolder() {
    _showPicker = true;
    _rebuild();
}

void TovalinApp::_rebuild() {
    QWidget* home = nullptr;
    if (!_source || _showPicker) {
        auto* picker = new SourcePickerScreen(
            SourcePickerScreen::Callbacks{[this](const MediaSource& s) { _open(s); }, {}});
        picker->setMessage(_pickerMessage);
        home = picker;
    } else {
        home = makeOpenedSourceScreen(*_library, [this] { changeFolder(); });
    }
    QWidget* top = _pages->count() > 1 ? _pages->currentWidget() : nullptr;
    if (_home) {
        _pages->removeWidget(_home);
        _home->hide();
        _home->deleteLater();
    }
    _pages->insertWidget(0, home);
    _home = home;
    // Pages pushed above the home screen (the music screen) stay on top.
    _pages->setCurrentWidget(top ? top : home);
    Q_EMIT changed();
}

void TovalinApp::pushPage(QWidget* page) {
    _pages->addWidget(page);
    _pages->setCurrentWidget(page);
    page->setFocus();
}

void TovalinApp::popPage(QWidget* page) {
    _pages->removeWidget(page);
    page->deleteLater();
    _pages->setCurrentIndex(_pages->count() - 1);
}

int TovalinApp::pageCount() const { return _pages->count(); }

}  // namespace tovalin
