#include "src/thumbnails/image_slab.h"

#include "src/platform/present_pages.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace tovalin {
namespace {

constexpr std::size_t kPage = 4096;

struct Block;

// What an image's clean-up is handed: its slot. One per slot, made with the
// block, so that freeing an image allocates nothing.
struct Slot {
    Block* block = nullptr;
    uchar* pixels = nullptr;
};

struct Block {
    std::size_t slotBytes = 0;
    uchar* memory = nullptr;
    std::vector<Slot> all;
    std::vector<Slot*> unused;
};

class Slab {
public:
    Slot* take(std::size_t slotBytes) {
        {
            std::lock_guard lock(_mutex);
            if (Slot* s = _free(slotBytes)) return s;
        }
        // Made outside the lock: making a block's pages present takes
        // milliseconds, which another worker needs not wait for.
        Block* b = _newBlock(slotBytes);
        if (!b) return nullptr;
        std::lock_guard lock(_mutex);
        _classes[slotBytes].push_back(b);
        return _free(slotBytes);
    }

    void give(Slot* s) {
        std::lock_guard lock(_mutex);
        Block* b = s->block;
        b->unused.push_back(s);
        --_inUse;
        if (b->unused.size() != b->all.size()) return;
        // One empty block per class stays, so that a count of thumbnails
        // going up and down across a block's edge does not make and drop
        // whole blocks.
        std::vector<Block*>& blocks = _classes[b->slotBytes];
        const auto empty = [](const Block* x) { return x->unused.size() == x->all.size(); };
        if (std::count_if(blocks.begin(), blocks.end(), empty) < 2) return;
        blocks.erase(std::find(blocks.begin(), blocks.end(), b));
        ::operator delete(b->memory, std::align_val_t(kPage));
        delete b;
    }

    ImageSlab::Usage usage() {
        std::lock_guard lock(_mutex);
        ImageSlab::Usage u;
        for (const auto& [bytes, blocks] : _classes) u.blocks += blocks.size();
        u.slotsInUse = _inUse;
        return u;
    }

private:
    // A free slot of the class, from the first block that has one.
    Slot* _free(std::size_t slotBytes) {
        for (Block* b : _classes[slotBytes])
            if (!b->unused.empty()) {
                Slot* s = b->unused.back();
                b->unused.pop_back();
                ++_inUse;
                return s;
            }
        return nullptr;
    }

    static Block* _newBlock(std::size_t slotBytes) {
        const std::size_t count = std::max<std::size_t>(1, ImageSlab::kBlockBytes / slotBytes);
        auto* memory = static_cast<uchar*>(::operator new(count * slotBytes, std::align_val_t(kPage), std::nothrow));
        if (!memory) return nullptr;
        // The whole block at once: its slots are about to be written.
        makePagesPresent(memory, count * slotBytes);
        auto* b = new Block;
        b->slotBytes = slotBytes;
        b->memory = memory;
        b->all.resize(count);
        b->unused.reserve(count);
        // Taken from the front first, so that a block partly in use has its
        // used slots together.
        for (std::size_t i = count; i-- > 0;) {
            b->all[i] = Slot{b, memory + i * slotBytes};
            b->unused.push_back(&b->all[i]);
        }
        return b;
    }

    std::mutex _mutex;
    std::map<std::size_t, std::vector<Block*>> _classes;
    std::size_t _inUse = 0;
};

Slab& slab() {
    // Never destroyed: thumbnails kept in static caches are freed after
    // main returns.
    static Slab* s = new Slab;
    return *s;
}

void giveBack(void* info) { slab().give(static_cast<Slot*>(info)); }

}  // namespace

std::size_t ImageSlab::slotBytes(std::size_t bytes) {
    if (bytes < kSmallest || bytes > kLargest) return 0;
    // In pages, rounded up to one of four steps between powers of two.
    const std::size_t pages = (bytes + kPage - 1) / kPage;
    const std::size_t floor = std::bit_floor(pages);
    const std::size_t step = std::max<std::size_t>(1, floor / 4);
    return (pages + step - 1) / step * step * kPage;
}

QImage ImageSlab::image(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid) return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth + 31) / 32 * 4;
    const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(size.height());
    const std::size_t slot = slotBytes(bytes);
    if (slot == 0) return QImage(size, format);
    Slot* s = slab().take(slot);
    if (!s) return {};
    QImage image(s->pixels, size.width(), size.height(), bytesPerLine, format, giveBack, s);
    if (image.isNull()) giveBack(s);
    return image;
}

ImageSlab::Usage ImageSlab::usage() { return slab().usage(); }

}  // namespace tovalin
