/*
 * Reads the date taken from each open descriptor in turn, on the calling thread.
 */
#include "src/saf_dates.h"

#include "src/meta/date_taken.h"
#include "src/meta/random_read.h"

namespace tovalin {

std::vector<std::optional<qint64>> datesFromFds(const std::vector<std::pair<int, QString>>& pairs) {
    std::vector<std::optional<qint64>> out;
    out.reserve(pairs.size());
    for (const auto& [fd, fmt] : pairs) {
        std::optional<qint64> taken;
        if (fd >= 0) {
            if (auto reader = FdRead::create(fd)) taken = readDateTakenFrom(*reader, fmt);
        }
        // Pushed even when empty, so that out[i] still answers pairs[i].
        out.push_back(taken);
    }
    return out;
}

}  // namespace tovalin
