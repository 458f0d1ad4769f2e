#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace tovalin {

// The dark colour scheme the program always uses, generated from one seed
// colour: tones of the seed's hue for the accents and of a near-neutral
// version of it for surfaces. Values and pure functions: any thread.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary;
    QColor surface, surfaceContainer, surfaceContainerHigh, onSurface, onSurfaceVariant;
    QColor outline, outlineVariant;
    QColor error, onError;
};

inline constexpr QRgb kSeedColor = 0xFF607D8B;

ColorScheme darkSchemeFromSeed(QRgb seed);
QPalette paletteFor(const ColorScheme& scheme);
QString styleSheetFor(const ColorScheme& scheme);

// The scheme of the running program.
const ColorScheme& appScheme();

}  // namespace tovalin
