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

// Bytes already in memory, read like a file.
class BytesRead final : public RandomRead {
public:
    explicit BytesRead(const QByteArray& bytes) : RandomRead(bytes.size()), _bytes(bytes) {}

private:
    qint64 _readRaw(qint64 offset, void* dst, qint64 count) override {
        std::memcpy(dst, _bytes.constData() + offset, std::size_t(count));
        return count;
    }
    QByteArray _bytes;
};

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

// The frame size of the JPEG at `offset`, following segment lengths from
// its SOI through at most kLosslessScan bytes (a preview's EXIF block sits
// before its frame header).
std::optional<JpegFrameSize> frameSizeAt(Src& src, qint64 offset, qint64 length) {
    const qint64 end = std::min({offset + length, src.length(), offset + kLosslessScan});
    qint64 at = offset + 2;
    while (at + 4 <= end) {
        if (src.byte(at) != 0xFF) return std::nullopt;
        const std::uint8_t marker = src.byte(at + 1);
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        const qint64 segment = src.u16(at + 2, ByteOrder::big);
        if (segment < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (segment < 7 || at + 9 > end) return std::nullopt;
            const int height = src.u16(at + 5, ByteOrder::big), width = src.u16(at + 7, ByteOrder::big);
            if (width <= 0 || height <= 0) return std::nullopt;
            return JpegFrameSize{width, height};
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // scan data before any frame header
        at += 2 + segment;
    }
    return std::nullopt;
}

struct Found {
    std::vector<Candidate> usable;  // largest first; the first found among equal lengths first
    int orientation = 1;
};

// A preview counts when it lies inside the file, starts with FF D8 and is
// not the lossless sensor data. `all` false stops at the first (largest).
std::optional<Found> usableCandidates(Src& src, bool all) {
    if (src.length() < 16) return std::nullopt;
    auto tiff = TiffView::at(src, 0, src.length());
    if (!tiff) return std::nullopt;
    Walk walk(src, *tiff);
    walk.walk(tiff->firstIfd(), 0);

    // Trying them from the largest down reads only the candidates that are
    // larger than the answer, not every one.
    std::vector<Candidate> order = walk.candidates;
    std::stable_sort(order.begin(), order.end(),
                     [](const Candidate& a, const Candidate& b) { return a.length > b.length; });
    Found found;
    found.orientation = walk.orientation;
    for (const Candidate& c : order) {
        // Shorter than the FF D8 it was accepted for would not be a JPEG.
        if (c.length < 2 || c.offset + c.length > src.length()) continue;
        if (!isJpegAt(src, c.offset)) continue;
        if (isLosslessJpeg(src, c.offset, c.length)) continue;
        found.usable.push_back(c);
        if (!all) break;
    }
    return found;
}

bool isRaf(Src& src) {
    if (src.length() < 16) return false;
    char head[8];
    src.copy(0, head, sizeof head);
    return std::memcmp(head, "FUJIFILM", 8) == 0;
}

std::optional<RawPreview> extract(Src& src) {
    if (isRaf(src)) return fromRaf(src);
    const std::optional<Found> found = usableCandidates(src, false);
    if (!found || found->usable.empty()) return std::nullopt;
    const Candidate& c = found->usable.front();
    return RawPreview{src.reader().readAt(c.offset, c.length), found->orientation};
}

std::optional<PreviewChoice> extractAtLeast(Src& src, int minSide) {
    if (isRaf(src)) {
        std::optional<RawPreview> p = fromRaf(src);
        if (!p) return std::nullopt;
        PreviewChoice c{std::move(*p), true, std::nullopt};
        c.largestSize = jpegFrameSize(c.preview.bytes);
        return c;
    }
    const std::optional<Found> found = usableCandidates(src, true);
    if (!found || found->usable.empty()) return std::nullopt;
    const Candidate& top = found->usable.front();
    PreviewChoice choice;
    choice.largestSize = frameSizeAt(src, top.offset, top.length);
    choice.preview.orientation = found->orientation;
    const Candidate* chosen = &top;
    // From the smallest up: the first that is large enough.
    for (auto it = found->usable.rbegin(); it != found->usable.rend(); ++it) {
        const std::optional<JpegFrameSize> size = frameSizeAt(src, it->offset, it->length);
        if (!size || std::max(size->width, size->height) < minSide) continue;
        chosen = &*it;
        break;
    }
    choice.largest = chosen == &top;
    choice.preview.bytes = src.reader().readAt(chosen->offset, chosen->length);
    return choice;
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

std::optional<PreviewChoice> extractRawPreviewAtLeastFrom(RandomRead& reader, int minSide) {
    try {
        Src src(reader);
        return extractAtLeast(src, minSide);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<PreviewChoice> extractRawPreviewAtLeast(const QString& path, int minSide) {
    auto reader = RandomRead::open(path);
    if (!reader) return std::nullopt;
    return extractRawPreviewAtLeastFrom(*reader, minSide);
}

std::optional<JpegFrameSize> jpegFrameSize(const QByteArray& jpeg) {
    BytesRead reader(jpeg);
    Src src(reader);
    if (!isJpegAt(src, 0)) return std::nullopt;
    return frameSizeAt(src, 0, src.length());
}

std::optional<RawPreview> extractRawPreviewFd(int fd, ReadError* error) {
    auto reader = FdRead::create(fd, error);
    if (!reader) return std::nullopt;
    return extractRawPreviewFrom(*reader);
}

}  // namespace tovalin
