#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace tovalin {

// The dates taken behind descriptors from the storage bridge: one result per
// (descriptor, format id) pair, same order; none for a negative descriptor
// or a file without a date. Blocking: runs on a background worker. Never
// closes a descriptor (the bridge owns them).
// Values and pure functions: any thread.
std::vector<std::optional<qint64>> datesFromFds(const std::vector<std::pair<int, QString>>& pairs);

}  // namespace tovalin
