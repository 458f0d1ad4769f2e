#pragma once

#include "src/meta/random_read.h"

#include <utility>
#include <vector>

namespace tovalin {

// Passes reads through to another reader and keeps a tally of them, so tests
// and benchmarks can check how much of a file a reader really touched.
// Optionally it shows only the first `limit` bytes of the inner reader.
// Owner thread: the one that made it; never shared.
class CountingRead final : public RandomRead {
public:
    explicit CountingRead(RandomRead& inner, qint64 limit = -1);

    qint64 bytesRead() const { return _bytes; }
    int reads() const { return static_cast<int>(_ranges.size()); }
    // Every read as (offset, bytes delivered), in order.
    const std::vector<std::pair<qint64, qint64>>& ranges() const { return _ranges; }
    // Bytes delivered outside [start, end).
    qint64 bytesOutside(qint64 start, qint64 end) const;

private:
    qint64 _readRaw(qint64 offset, void* dst, qint64 count) override;
    RandomRead& _inner;
    qint64 _bytes = 0;
    std::vector<std::pair<qint64, qint64>> _ranges;
};

}  // namespace tovalin
