#pragma once

#include <QString>
#include <optional>

namespace tovalin {

// The names are stored in the saved music state; keep them.
// Values and pure functions: any thread.
enum class RepeatMode { off = 0, all = 1, one = 2 };

inline QString repeatModeName(RepeatMode mode) {
    switch (mode) {
    case RepeatMode::all: return QStringLiteral("all");
    case RepeatMode::one: return QStringLiteral("one");
    case RepeatMode::off: break;
    }
    return QStringLiteral("off");
}

inline std::optional<RepeatMode> repeatModeFromName(const QString& name) {
    if (name == QLatin1String("off")) return RepeatMode::off;
    if (name == QLatin1String("all")) return RepeatMode::all;
    if (name == QLatin1String("one")) return RepeatMode::one;
    return std::nullopt;
}

}  // namespace tovalin
