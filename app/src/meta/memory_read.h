#pragma once

#include "src/meta/random_read.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace tovalin {

// Positioned reads over bytes already in memory: a picture handed over as
// bytes, test fixtures and fuzz inputs. Keeps a shallow copy of the array (or
// only borrows the raw span, which must then outlive the reader).
// Owner thread: its user's.
class MemoryRead final : public RandomRead {
public:
    explicit MemoryRead(QByteArray bytes);
    MemoryRead(const std::uint8_t* data, std::size_t size);

private:
    qint64 _readRaw(qint64 offset, void* dst, qint64 count) override;
    QByteArray _owned;
    const std::uint8_t* _data;
};

}  // namespace tovalin
