#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>

namespace tovalin {

// Pixel memory for the grid's thumbnails, taken from blocks whose pages are
// made present together as each block is made (present_pages.h).
//
// A screenful of thumbnails is the program's largest run of small
// allocations: 130 of about 50 KB each when the grid opens, all of it memory
// never touched before, which the decoding workers otherwise fault in page by
// page. Slots come in size classes four to a doubling, so a slot wastes at
// most a fifth of itself; each block holds slots of one class and is given
// back when its last slot is freed, but for one spare per class.
//
// Thread-safe: thumbnails are made on workers and freed wherever their last
// copy goes. The slab itself is never destroyed, so an image may outlive
// main.
class ImageSlab {
public:
    static constexpr std::size_t kSmallest = 16 << 10;  // below, plain images
    static constexpr std::size_t kLargest = 1 << 20;    // above, plain images (a 512 x 512 thumbnail fits)
    static constexpr std::size_t kBlockBytes = 2 << 20;

    // An image of `size` and `format` whose pixels live in a slot, or a plain
    // one outside kSmallest..kLargest. The pixels are not cleared. Null when
    // the size is empty or memory runs out.
    static QImage image(QSize size, QImage::Format format);

    // The bytes a slot of the class for `bytes` holds, or 0 outside the
    // slab's range.
    static std::size_t slotBytes(std::size_t bytes);

    struct Usage {
        std::size_t blocks = 0;      // held, empty spares included
        std::size_t slotsInUse = 0;
    };
    static Usage usage();
};

}  // namespace tovalin
