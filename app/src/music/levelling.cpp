/*
 * Turns the levelling setting into its stored text and back, and into engine options.
 */
#include "src/music/levelling.h"

namespace tovalin {

QString levellingText(Levelling levelling) {
    switch (levelling) {
    case Levelling::track: return QStringLiteral("track");
    case Levelling::album: return QStringLiteral("album");
    case Levelling::off: break;
    }
    return QStringLiteral("off");
}

std::optional<Levelling> levellingFromText(const QString& text) {
    // Comparing with levellingText() keeps both directions in step; a new value must join this
    // list to be read back.
    for (const Levelling l : {Levelling::off, Levelling::track, Levelling::album}) {
        if (text == levellingText(l)) return l;
    }
    return std::nullopt;
}

std::vector<std::pair<QString, QString>> levellingOptions(Levelling levelling) {
    const bool on = levelling != Levelling::off;
    // Levelling::album gives "album", "-6" and "yes"; off gives "no", "0" and "yes".
    return {
        {QStringLiteral("replaygain"), on ? levellingText(levelling) : QStringLiteral("no")},
        {QStringLiteral("replaygain-fallback"), on ? QString::number(kLevellingFallbackDb) : QStringLiteral("0")},
        {QStringLiteral("replaygain-clip"), QStringLiteral("yes")},
    };
}

}  // namespace tovalin
