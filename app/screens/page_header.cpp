/*
 * Builds a fixed-height bar with the back button at the left and the title taking the remaining
 * width. Qt's parent chain owns every widget made here, so the caller only has to place the
 * returned bar.
 */
#include "screens/page_header.h"

#include "src/ui/glyphs.h"
#include "src/ui/icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <utility>

namespace tovalin {

QWidget* makePageHeader(const QString& title, QWidget* parent, std::function<void()> onBack) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setFixedHeight(64);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 16, 0);

    QToolButton* back =
        roundIconButton(bar, QStringLiteral("back"), {48, 24, Qt::transparent, QColor(255, 255, 255, 20), {}});
    back->setIcon(glyphIcon(Glyph::arrowBack, bar->palette().color(QPalette::WindowText)));
    back->setToolTip(QStringLiteral("Back"));
    // The callback is moved into the connection and lives as long as that does. An empty one
    // leaves the button without effect.
    QObject::connect(back, &QToolButton::clicked, bar, [onBack = std::move(onBack)] {
        if (onBack) onBack();
    });
    layout->addWidget(back);

    auto* label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("title"));
    QFont font = label->font();
    font.setPixelSize(22);
    label->setFont(font);
    layout->addWidget(label, 1);
    return bar;
}

}  // namespace tovalin
