#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace tovalin {

// "Volume levelling": evens out loudness between tracks through the ReplayGain
// values in their tags; off, per track, or per album (keeping the loudness
// steps between the tracks of one album). Values and pure functions: any thread.
enum class Levelling { off, track, album };

// The stored form: "off", "track", "album".
QString levellingText(Levelling levelling);
// None for any other text.
std::optional<Levelling> levellingFromText(const QString& text);

// A file without ReplayGain values gets this gain while levelling is on:
// about what the values of commercially mastered music come to, so that an
// untagged track does not stand out as much louder than its levelled
// neighbours.
inline constexpr double kLevellingFallbackDb = -6.0;

// libmpv's options for the setting: replaygain, replaygain-fallback and
// replaygain-clip (gain never pushes samples past full scale).
std::vector<std::pair<QString, QString>> levellingOptions(Levelling levelling);

}  // namespace tovalin
