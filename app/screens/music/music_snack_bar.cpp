/*
 * Keeps one hidden frame with a label and reuses it for each message: the text goes in, the bar is
 * placed and raised, and a single scheduler timer hides it again. A non-zero timer id means a hide
 * is pending; a new message and the destructor both cancel it, as its callback uses the bar.
 */
#include "screens/music/music_snack_bar.h"

#include "src/platform/scheduler.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tovalin {

MusicSnackBar::MusicSnackBar(Scheduler& scheduler, QWidget* parent) : QFrame(parent), _scheduler(scheduler) {
    const ColorScheme& s = appScheme();
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    // The inverse of the surface, as snack bars are drawn.
    setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: 6px; } #snackText { color: %2; }")
                      .arg(s.onSurface.name(), s.surface.name()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    _label = new QLabel(this);
    _label->setObjectName(QStringLiteral("snackText"));
    _label->setWordWrap(true);
    layout->addWidget(_label);
    hide();
}

MusicSnackBar::~MusicSnackBar() {
    if (_timer) _scheduler.cancel(_timer);
}

QString MusicSnackBar::text() const { return _label->text(); }

void MusicSnackBar::showMessage(const QString& text) {
    if (_timer) _scheduler.cancel(_timer);
    hide();
    _label->setText(text);
    place(_bottom);
    show();
    raise();
    _timer = _scheduler.after(kShownMs, [this] {
        _timer = 0;
        hide();
    });
}

void MusicSnackBar::place(int bottom) {
    // Stored even without a parent, because showMessage() places the bar again from this value.
    _bottom = bottom;
    if (!parentWidget()) return;
    // A parent 400 wide gives a bar of 368; from 592 up it stays at 560.
    const int width = std::min(parentWidget()->width() - 32, 560);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((parentWidget()->width() - width) / 2, bottom - height - 12, width, height);
}

}  // namespace tovalin
