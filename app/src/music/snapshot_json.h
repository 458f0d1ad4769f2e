#pragma once

#include "src/music/queue_snapshot.h"

#include <QString>
#include <optional>

namespace tovalin {

// The saved form of a QueueSnapshot: one JSON object whose members always come
// in the same order ("queue", "trackId", "index", "position", "shuffle",
// "repeat", "volume"), so that the stored text reads the same from run to run.
// QJsonObject sorts its keys, hence the text is written here by hand.
//
// An empty player reads
// {"queue":[],"trackId":"","index":-1,"position":0.0,"shuffle":false,"repeat":"off","volume":0.9}.
// Values and pure functions: any thread.
QString snapshotToJson(const QueueSnapshot& snapshot);

// Reads a saved snapshot back. None for empty text, text that is not a JSON
// object, or any member of the wrong type: a state that cannot be trusted is
// dropped as a whole. Absent members (and JSON null) take their defaults; an
// unknown "repeat" reads as off; queue elements that are not strings are taken
// in their text form (5 becomes "5").
std::optional<QueueSnapshot> snapshotFromJson(const QString& text);

}  // namespace tovalin
