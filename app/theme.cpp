/*
 * Derives a dark colour scheme from one seed colour and turns a scheme into a Qt palette and a
 * style sheet. Only the seed's hue and saturation count: its lightness is dropped, because each
 * role has a fixed tone. The palette and the style sheet are computed afresh from the scheme
 * passed in, while appScheme() keeps a single scheme for the process.
 */
#include "theme.h"

namespace tovalin {
namespace {

// A tone is the lightness in percent, as in tonal palettes: 0 is black, 100 white.
QColor tone(float hue, float saturation, int lightness) {
    return QColor::fromHslF(hue, saturation, std::clamp(lightness, 0, 100) / 100.0f);
}

}  // namespace

ColorScheme darkSchemeFromSeed(QRgb seed) {
    const QColor c = QColor::fromRgb(seed);
    float hue = c.hslHueF();
    // Qt reports a hue of -1 for greys. With hue 0 a grey seed gets red accents, since the accent
    // saturation below is at least 0.55.
    if (hue < 0) hue = 0;  // achromatic seed
    // kSeedColor (96, 125, 139) has a saturation of 43 / 235, about 0.18, so it is raised to 0.55;
    // a more vivid seed keeps its own.
    const float accent = std::max(0.55f, c.hslSaturationF());
    const float secondarySat = 0.22f;
    const float neutral = 0.08f;
    ColorScheme s;
    // Each "on" tone lies far from the tone it is drawn over (18 on 78, 90 on 28), which keeps
    // text legible for any hue.
    s.primary = tone(hue, accent, 78);
    s.onPrimary = tone(hue, accent, 18);
    s.primaryContainer = tone(hue, accent, 28);
    s.onPrimaryContainer = tone(hue, accent, 90);
    s.secondary = tone(hue, secondarySat, 76);
    s.onSecondary = tone(hue, secondarySat, 20);
    s.surface = tone(hue, neutral, 7);
    s.surfaceContainer = tone(hue, neutral, 12);
    s.surfaceContainerHigh = tone(hue, neutral, 17);
    s.onSurface = tone(hue, neutral, 90);
    s.onSurfaceVariant = tone(hue, 0.12f, 78);
    s.outline = tone(hue, 0.08f, 57);
    s.outlineVariant = tone(hue, 0.08f, 30);
    s.error = QColor(0xFF, 0xB4, 0xAB);
    s.onError = QColor(0x69, 0x00, 0x05);
    return s;
}

QPalette paletteFor(const ColorScheme& s) {
    QPalette p;
    p.setColor(QPalette::Window, s.surface);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surfaceContainer);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerHigh);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, s.onSurfaceVariant);
    p.setColor(QPalette::Button, s.surfaceContainerHigh);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::ToolTipBase, s.surfaceContainerHigh);
    p.setColor(QPalette::ToolTipText, s.onSurface);
    p.setColor(QPalette::Light, s.surfaceContainerHigh.lighter(130));
    p.setColor(QPalette::Midlight, s.surfaceContainerHigh);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.surface.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    // Must follow the calls above: setColor() without a group writes every group and would
    // overwrite these disabled colours.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, s.onSurface.darker(220));
    return p;
}

QString styleSheetFor(const ColorScheme& s) {
    auto n = [](const QColor& c) { return c.name(QColor::HexRgb); };
    // The arguments are matched to %1..%10 by position, so a new colour goes at the end. The 20px
    // radius is half the 40px minimum height, which gives round ends.
    return QStringLiteral(
               "QToolTip { color: %1; background: %2; border: 1px solid %3; padding: 4px; }"
               "QPushButton { min-height: 40px; padding: 0 24px; border-radius: 20px; font-weight: 500; }"
               "QPushButton[filled=\"true\"] { background: %4; color: %5; border: none; }"
               "QPushButton[filled=\"true\"]:hover { background: %6; }"
               "QPushButton[outlined=\"true\"] { background: transparent; color: %4; border: 1px solid %3; }"
               "QPushButton[outlined=\"true\"]:hover { background: %7; }"
               "QPushButton:disabled { color: %8; border-color: %9; background: transparent; }"
               "QToolBar, #topBar { background: %10; border: none; }"
               "QMenu { background: %2; color: %1; border: 1px solid %9; padding: 4px 0; }"
               "QMenu::item { padding: 8px 24px; } QMenu::item:selected { background: %7; }")
        .arg(n(s.onSurface), n(s.surfaceContainerHigh), n(s.outline), n(s.primary), n(s.onPrimary),
             n(s.primary.lighter(110)), n(s.surfaceContainerHigh), n(s.onSurface.darker(220)), n(s.outlineVariant),
             n(s.surface));
}

const ColorScheme& appScheme() {
    // Built on the first call; later calls return the same object.
    static const ColorScheme scheme = darkSchemeFromSeed(kSeedColor);
    return scheme;
}

}  // namespace tovalin
