#include "src/meta/raw_preview.h"

#include "src/meta/paged_src.h"
#include "src/meta/random_read.h"
#include "src/meta/tiff_view.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace tovalin {

using detail::ByteOrder;
using detail::Src;
using detail::TiffView;

namespace {

constexpr int kMaxDepth = 8;
constexpr std::uint32_t kMaxSubIfdsPerEntry = 16;
// Real RAW files hold a few hundred IFD entries in all. A crafted file can
// reach thousands of overlapping IFDs of 65,535 entries each; past this many
// entries the walk stops and keeps what it found.
constexpr std::int64_t kMaxEntries = 1 << 18;
constexpr qint64 kLosslessScan = 65536;

struct Candidate {
    qint64 offset;
    qint64 length;
};

class Walk {
public:
    Walk(Src& src, TiffView tiff) : _src(src), _tiff(tiff) {}

    std::vector<Candidate> candidates;
    int orientation = 1;

    void walk(qint64 offset, int depth) {
        const qint64 length = _src.length();
        while (offset > 0 && offset + 2 <= length && depth < kMaxDepth && _visited.insert(offset).second) {
            const auto ifd = _tiff.ifd(static_cast<std::uint32_t>(offset));
            if (!ifd) return;
            std::optional<std::uint32_t> compression, stripOffsets, stripBytes, jpegOffset, jpegLength;
            std::uint32_t stripCount = 0;
            std::vector<std::uint32_t> subIfds;
            for (int j = 0; j < ifd->count; ++j) {
                if (++_entries > kMaxEntries) return;
                const auto e = _tiff.entry(*ifd, j);
                if (!e) return;  // truncated: this IFD and its chain are dropped
                switch (e->tag) {
                case 0x002E:  // Panasonic's preview JPEG, located by its count
                    if (e->count > 2 && qint64(e->field) + e->count <= length)
                        candidates.push_back({qint64(e->field), qint64(e->count)});
                    break;
                case 0x0103: compression = e->value(); break;
                case 0x0111:
                    stripOffsets = e->value();
                    stripCount = e->count;
                    break;
                case 0x0112:
                    if (depth == 0) orientation = static_cast<int>(e->value());
                    break;
                case 0x0117: stripBytes = e->value(); break;
                case 0x014A: _subIfdsOf(*e, subIfds); break;
                case 0x0201: jpegOffset = e->value(); break;
                case 0x0202: jpegLength = e->value(); break;
                case 0x8769: subIfds.push_back(e->value()); break;
                default: break;
                }
            }
            if (jpegOffset && jpegLength) candidates.push_back({qint64(*jpegOffset), qint64(*jpegLength)});
            if ((compression == 7u || compression == 6u) && stripOffsets && stripCount == 1 && stripBytes)
                candidates.push_back({qint64(*stripOffsets), qint64(*stripBytes)});
            ++depth;
            for (const std::uint32_t sub : subIfds) walk(sub, depth);
            const auto next = _tiff.next(*ifd);
            if (!next) return;
            offset = *next;
        }
    }

private:
    void _subIfdsOf(const detail::IfdEntry& e, std::vector<std::uint32_t>& out) {
        if (e.count == 1) {
            out.push_back(e.value());
            return;
        }
        const std::uint32_t n = std::min(e.count, kMaxSubIfdsPerEntry);
        for (std::uint32_t i = 0; i < n; ++i) {
            const qint64 at = qint64(e.field) + 4 * qint64(i);
            if (!_tiff.has(at, 4)) break;
            out.push_back(_tiff.u32(at));
        }
    }

    Src& _src;
    TiffView _tiff;
    std::unordered_set<qint64> _visited;
    std::int64_t _entries = 0;
};

bool isJpegAt(Src& src, qint64 offset) {
    return offset >= 0 && offset + 2 < src.length() && src.byte(offset) == 0xFF && src.byte(offset + 1) == 0xD8;
}

// Lossless JPEG (SOF3) is how DNG and NEF store the sensor data itself: not a
// picture the toolkit can show. The first FF C0..C3 within 64 KiB decides,
// without following segment lengths. Reads page by page, so a preview whose
// frame header sits in its first page costs one page.
bool isLosslessJpeg(Src& src, qint64 offset, qint64 length) {
    const qint64 m = std::clamp<qint64>(std::min(offset + length, src.length()) - offset, 0, kLosslessScan);
    for (qint64 i = 2; i + 1 < m; ++i) {
        if (src.byte(offset + i) != 0xFF) continue;
        const std::uint8_t b = src.byte(offset + i + 1);
        if (b == 0xC3) return true;
        if (b == 0xC0 || b == 0xC1 || b == 0xC2) return false;
    }
    return false;
}

std::optional<RawPreview> fromRaf(Src& src) {
    if (src.length() < 92) return std::nullopt;
    const qint64 offset = src.u32(84, ByteOrder::big);
    const qint64 length = src.u32(88, ByteOrder::big);
    if (offset + length > src.length() || length < 2 || !isJpegAt(src, offset)) return std::nullopt;
    return RawPreview{src.reader().readAt(offset, length), 1};
}

std::optional<RawPreview> extract(Src& src) {
    if (src.length() < 16) return std::nullopt;
    char head[16];
    src.copy(0, head, sizeof head);
    if (std::memcmp(head, "FUJIFILM", 8) == 0) return fromRaf(src);
    auto tiff = TiffView::at(src, 0, src.length());
    if (!tiff) return std::nullopt;
    Walk walk(src, *tiff);
    walk.walk(tiff->firstIfd(), 0);

    // The largest usable candidate, the first found among equal lengths:
    // trying them from the largest down reads only the candidates that are
    // larger than the answer, not every one.
    std::vector<Candidate> order = walk.candidates;
    std::stable_sort(order.begin(), order.end(),
                     [](const Candidate& a, const Candidate& b) { return a.length > b.length; });
    for (const Candidate& c : order) {
        // Shorter than the FF D8 it was accepted for would not be a JPEG.
        if (c.length < 2 || c.offset + c.length > src.length()) continue;
        if (!isJpegAt(src, c.offset)) continue;
        if (isLosslessJpeg(src, c.offset, c.length)) continue;
        return RawPreview{src.reader().readAt(c.offset, c.length), walk.orientation};
    }
    return std::nullopt;
}

}  // namespace

int quarterTurnsForOrientation(int orientation) {
    switch (orientation) {
    case 3:
    case 4: return 2;
    case 5:
    case 6: return 1;
    case 7:
    case 8: return 3;
    default: return 0;
    }
}

int RawPreview::quarterTurns() const { return quarterTurnsForOrientation(orientation); }

std::optional<RawPreview> extractRawPreviewFrom(RandomRead& reader) {
    try {
        Src src(reader);
        return extract(src);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<RawPreview> extractRawPreview(const QString& path, ReadError* error) {
    auto reader = RandomRead::open(path, error);
    if (!reader) return std::nullopt;
    return extractRawPreviewFrom(*reader);
}

std::optional<RawPreview> extractRawPreviewFd(int fd, ReadError* error) {
    auto reader = FdRead::create(fd, error);
    if (!reader) return std::nullopt;
    return extractRawPreviewFrom(*reader);
}

}  // namespace tovalin
