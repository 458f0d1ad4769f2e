#include "src/meta/cover_tags.h"

#include "src/meta/random_read.h"

#include <limits>

namespace tovalin {

namespace {

// Every offset below is checked against the buffer before a byte is read,
// in 64-bit arithmetic: lengths from the file are at most 32 bits wide, so
// sums of a few of them cannot overflow.

quint8 byteAt(const QByteArray& b, qint64 i) { return static_cast<quint8>(b.at(static_cast<qsizetype>(i))); }

bool has(const QByteArray& b, qint64 offset, qint64 count) {
    return offset >= 0 && count >= 0 && offset <= b.size() && count <= b.size() - offset;
}

// Unsigned big-endian number of `count` (at most 8) bytes; the caller checked
// that they are there.
quint64 be(const QByteArray& b, qint64 offset, int count) {
    quint64 v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | byteAt(b, offset + i);
    return v;
}

// Four 7-bit groups, most significant first. The bytes are taken whole: a
// byte with its top bit set (which a well-formed tag never has) still counts.
quint32 syncsafe(const QByteArray& b, qint64 offset) {
    return (quint32(byteAt(b, offset)) << 21) | (quint32(byteAt(b, offset + 1)) << 14) |
           (quint32(byteAt(b, offset + 2)) << 7) | quint32(byteAt(b, offset + 3));
}

// Undoes ID3 unsynchronisation: every 0x00 that follows a 0xFF of the input
// was inserted by the writer.
QByteArray unsync(const QByteArray& in) {
    QByteArray out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const quint8*>(in.constData());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (p[i] == 0x00 && i > 0 && p[i - 1] == 0xFF) continue;
        out.append(static_cast<char>(p[i]));
    }
    return out;
}

// The position after a terminated string that starts at `pos`; may lie
// beyond the end when the terminator is missing.
qint64 skipString(const QByteArray& b, qint64 pos, int encoding) {
    if (encoding == 1 || encoding == 2) {
        while (has(b, pos, 2) && !(byteAt(b, pos) == 0 && byteAt(b, pos + 1) == 0)) pos += 2;
        return pos + 2;
    }
    while (pos < b.size() && byteAt(b, pos) != 0) ++pos;
    return pos + 1;
}

struct Picture {
    int type = 0;
    QByteArray bytes;
};

// An APIC frame (text encoding, MIME type, picture type, description, data)
// or a v2.2 PIC frame, whose MIME type is a fixed 3-byte image format.
std::optional<Picture> apic(const QByteArray& content, bool picFrame) {
    if (content.size() < 6) return std::nullopt;
    const int encoding = byteAt(content, 0);
    const qint64 typeAt = picFrame ? 4 : skipString(content, 1, 0);
    if (typeAt >= content.size()) return std::nullopt;
    const int type = byteAt(content, typeAt);
    const qint64 dataAt = skipString(content, typeAt + 1, encoding);
    if (dataAt >= content.size()) return std::nullopt;
    QByteArray data = content.mid(static_cast<qsizetype>(dataAt));
    if (!isCoverImage(data)) return std::nullopt;
    return Picture{type, std::move(data)};
}

EmbeddedPicture noPicture() { return {}; }
EmbeddedPicture picture(QByteArray bytes) { return {std::move(bytes), std::nullopt}; }
EmbeddedPicture failure(QString why) { return {std::nullopt, std::move(why)}; }

// Reads [offset, offset + count) and tells a short read inside the file (the
// system failed) from one that only meets the end of the file.
std::optional<QByteArray> readUpTo(RandomRead& file, qint64 offset, qint64 count) {
    QByteArray out = file.readAt(offset, count);
    const qint64 available = offset < file.length() ? std::min(count, file.length() - offset) : 0;
    if (out.size() < available) return std::nullopt;
    return out;
}

// Frame format flags that make the content something other than the frame
// itself: v2.3 compression 0x80 and encryption 0x40, v2.4 compression 0x08
// and encryption 0x04. Such content is never a picture as it stands, and we
// do not inflate or decrypt it.
bool transformedFrame(int version, quint8 formatFlags) {
    if (version == 3) return (formatFlags & 0xC0) != 0;
    if (version == 4) return (formatFlags & 0x0C) != 0;
    return false;
}

EmbeddedPicture id3(RandomRead& file, const QByteArray& header) {
    const int version = byteAt(header, 3);
    const quint8 flags = byteAt(header, 5);
    const qint64 tagSize = syncsafe(header, 6);
    if (version < 2 || version > 4 || tagSize < 1 || tagSize > kMaxCoverTagBytes) return noPicture();

    // A tag longer than the file is read as far as the file goes.
    std::optional<QByteArray> read = readUpTo(file, 10, tagSize);
    if (!read) return failure(QStringLiteral("the ID3 tag could not be read"));
    QByteArray body = std::move(*read);
    if (version <= 3 && (flags & 0x80)) body = unsync(body);

    qint64 pos = 0;
    if ((flags & 0x40) && version >= 3 && body.size() >= 4)
        pos = version == 3 ? qint64(be(body, 0, 4)) + 4 : qint64(syncsafe(body, 0));

    const int idLength = version == 2 ? 3 : 4;
    const qint64 headerLength = version == 2 ? 6 : 10;
    std::optional<QByteArray> first;
    while (has(body, pos, headerLength)) {
        if (byteAt(body, pos) == 0) break;  // padding
        const QByteArray id = body.mid(static_cast<qsizetype>(pos), idLength);
        qint64 frameSize = 0;
        if (version == 2)
            frameSize = qint64(be(body, pos + 3, 3));
        else if (version == 3)
            frameSize = qint64(be(body, pos + 4, 4));
        else if ((be(body, pos + 4, 4) & 0x80808080U) != 0)
            // Some writers (older iTunes among them) put plain sizes into
            // v2.4 frames. A byte with its top bit set cannot be syncsafe;
            // read as 7-bit groups such a size would cut the picture short.
            frameSize = qint64(be(body, pos + 4, 4));
        else
            frameSize = qint64(syncsafe(body, pos + 4));
        const quint8 formatFlags = version == 2 ? 0 : byteAt(body, pos + 9);
        if (frameSize < 1 || !has(body, pos + headerLength, frameSize)) break;
        const qint64 contentAt = pos + headerLength;
        pos = contentAt + frameSize;

        const bool isPic = id == "PIC";
        if (!isPic && id != "APIC") continue;
        if (transformedFrame(version, formatFlags)) continue;
        QByteArray content = body.mid(static_cast<qsizetype>(contentAt), static_cast<qsizetype>(frameSize));
        if (version == 4) {
            if (formatFlags & 0x01) content = content.size() >= 4 ? content.mid(4) : QByteArray();
            if (formatFlags & 0x02) content = unsync(content);
        }
        std::optional<Picture> found = apic(content, isPic);
        if (!found) continue;
        if (found->type == 3) return picture(std::move(found->bytes));
        if (!first) first = std::move(found->bytes);
    }
    return first ? picture(std::move(*first)) : noPicture();
}

EmbeddedPicture flac(RandomRead& file) {
    qint64 pos = 4;
    for (int n = 0; n < 256; ++n) {
        const QByteArray header = file.readAt(pos, 4);
        if (header.size() < 4) break;
        const bool last = byteAt(header, 0) & 0x80;
        const int type = byteAt(header, 0) & 0x7F;
        const qint64 length = qint64(be(header, 1, 3));
        if (type == 6) {
            std::optional<QByteArray> read = readUpTo(file, pos + 4, length);
            if (!read) return failure(QStringLiteral("the FLAC PICTURE block could not be read"));
            const QByteArray& block = *read;
            const auto tooShort = [] { return failure(QStringLiteral("FLAC PICTURE block too short for its fields")); };
            if (!has(block, 4, 4)) return tooShort();
            const qint64 mimeLength = qint64(be(block, 4, 4));
            if (!has(block, 8 + mimeLength, 4)) return tooShort();
            const qint64 descriptionLength = qint64(be(block, 8 + mimeLength, 4));
            const qint64 dataLengthAt = 28 + mimeLength + descriptionLength;
            if (!has(block, dataLengthAt, 4)) return tooShort();
            const qint64 dataLength = qint64(be(block, dataLengthAt, 4));
            // Data running past its block is inconsistent, not unreadable.
            if (has(block, dataLengthAt + 4, dataLength)) {
                QByteArray data =
                    block.mid(static_cast<qsizetype>(dataLengthAt + 4), static_cast<qsizetype>(dataLength));
                if (isCoverImage(data)) return picture(std::move(data));
            }
        }
        pos += 4 + length;
        if (last) break;
    }
    return noPicture();
}

struct BoxRange {
    qint64 start = 0;
    qint64 end = 0;
};

// Sibling boxes we are prepared to step over at one level. Real files have
// a few dozen; the bound keeps a file made of millions of empty boxes from
// turning a cover lookup into minutes of reads.
constexpr int kMaxSiblingBoxes = 100000;

std::optional<BoxRange> findBox(RandomRead& file, qint64 start, qint64 end, const char* name) {
    qint64 pos = start;
    for (int n = 0; n < kMaxSiblingBoxes && end - pos >= 8; ++n) {
        const QByteArray h = file.readAt(pos, 16);
        if (h.size() < 8) return std::nullopt;
        quint64 size = be(h, 0, 4);
        qint64 headerLength = 8;
        if (size == 1 && h.size() == 16) {
            size = be(h, 8, 8);
            headerLength = 16;
        } else if (size == 0) {
            size = quint64(end - pos);
        }
        if (size < quint64(headerLength)) return std::nullopt;
        if (size > quint64(std::numeric_limits<qint64>::max() - pos)) return std::nullopt;
        if (h.mid(4, 4) == name) return BoxRange{pos + headerLength, pos + qint64(size)};
        pos += qint64(size);
    }
    return std::nullopt;
}

EmbeddedPicture mp4(RandomRead& file) {
    std::optional<BoxRange> box = findBox(file, 0, file.length(), "moov");
    if (box) box = findBox(file, box->start, box->end, "udta");
    if (box) box = findBox(file, box->start, box->end, "meta");
    if (box) box = findBox(file, box->start + 4, box->end, "ilst");  // after meta's version and flags
    if (box) box = findBox(file, box->start, box->end, "covr");
    if (box) box = findBox(file, box->start, box->end, "data");
    if (!box) return noPicture();
    // The payload starts with a type indicator and a locale, 4 bytes each.
    const qint64 payload = box->end - box->start;
    if (payload <= 8 || payload - 8 > kMaxCoverTagBytes) return noPicture();
    QByteArray data = file.readAt(box->start + 8, payload - 8);
    if (data.size() < payload - 8) return failure(QStringLiteral("the MP4 cover runs past the end of the file"));
    return isCoverImage(data) ? picture(std::move(data)) : noPicture();
}

}  // namespace

bool isPngImage(const QByteArray& bytes) { return bytes.size() >= 9 && bytes.startsWith(QByteArrayLiteral("\x89PNG")); }

bool isJpegImage(const QByteArray& bytes) {
    return bytes.size() >= 4 && bytes.startsWith(QByteArrayLiteral("\xFF\xD8"));
}

EmbeddedPicture embeddedPictureFrom(RandomRead& file) {
    const QByteArray head = file.readAt(0, 12);
    if (head.size() < 12) return noPicture();
    if (head.startsWith("ID3")) return id3(file, head);
    if (head.startsWith("fLaC")) return flac(file);
    if (head.mid(4, 4) == "ftyp") return mp4(file);
    return noPicture();
}

EmbeddedPicture embeddedPicture(const QString& path) {
    ReadError error;
    std::unique_ptr<FileRead> file = RandomRead::open(path, &error);
    if (!file) return failure(error.message);
    return embeddedPictureFrom(*file);
}

}  // namespace tovalin
