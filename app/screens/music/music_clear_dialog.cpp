/*
 * Fills the overlay's panel from top to bottom with a title, a note and a row of two flat buttons.
 * Both buttons dismiss the overlay through the base class, and the confirming one then runs the
 * callback that its click handler holds.
 */
#include "screens/music/music_clear_dialog.h"

#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tovalin {

MusicClearDialog::MusicClearDialog(std::function<void()> onClear, QWidget* host)
    : MusicOverlay(Placement::dialog, host) {
    const ColorScheme& s = appScheme();
    setObjectName(QStringLiteral("queueClearDialog"));
    auto* title = new QLabel(QStringLiteral("Clear the queue?"), panel());
    title->setObjectName(QStringLiteral("queueClearTitle"));
    // The size is derived from the label's own font, so a 10 point default gives a 14 point title.
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title->setFont(big);
    panelLayout()->addWidget(title);
    panelLayout()->addSpacing(16);
    auto* text = new QLabel(QStringLiteral("The music stops. Your files are not touched."), panel());
    text->setObjectName(QStringLiteral("queueClearText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(s.onSurfaceVariant.name()));
    panelLayout()->addWidget(text);
    panelLayout()->addSpacing(24);

    auto* buttons = new QHBoxLayout;
    // The stretch comes before the buttons and takes the spare width, which pushes them to the end
    // of the row.
    buttons->addStretch(1);
    const QString textButton =
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 0 12px; }"
                       "QPushButton:hover { background: %2; }")
            .arg(s.primary.name(), s.surfaceContainer.name());
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), panel());
    cancel->setObjectName(QStringLiteral("queueClearCancel"));
    auto* clear = new QPushButton(QStringLiteral("Clear"), panel());
    clear->setObjectName(QStringLiteral("queueClearConfirm"));
    for (QPushButton* b : {cancel, clear}) {
        b->setStyleSheet(textButton);
        buttons->addWidget(b);
    }
    panelLayout()->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &MusicOverlay::dismiss);
    connect(clear, &QPushButton::clicked, this, [this, onClear = std::move(onClear)] {
        dismiss();
        // Calling an empty std::function throws, so a caller that passes none gets a dialog that
        // just closes.
        if (onClear) onClear();
    });
}

}  // namespace tovalin
