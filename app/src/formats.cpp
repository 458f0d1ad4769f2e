/*
 * Decides from a file's name alone whether it is media, which kind it is and which decoder shows
 * it. detect() cuts the extension out with extOf() and looks it up first among the supported
 * formats, then among the known but unsupported ones. The supported lookup is a hash built from
 * formatTable(), so a new row there is found without further changes. The tables are
 * function-local statics, built on first use and constant afterwards, which is why pointers to
 * their rows can be handed out.
 */
#include "src/formats.h"

#include <QHash>
#include <QSet>

namespace tovalin {
namespace {

// lastIndexOf gives -1 when a separator is absent, so a bare name starts at 0. With both kinds
// present the later one wins: "a/b\c.jpg" has them at 1 and 3, and the name starts at 4.
qsizetype nameStart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype back = path.lastIndexOf(QLatin1Char('\\'));
    return std::max(slash, back) + 1;
}

// The values point at the rows inside formatTable()'s static vector, so that vector must stay
// unchanged once built. If two rows listed the same extension, the earlier row would keep it.
const QHash<QString, const FormatInfo*>& byExt() {
    static const QHash<QString, const FormatInfo*> map = [] {
        QHash<QString, const FormatInfo*> m;
        for (const FormatInfo& row : formatTable())
            for (const QString& e : row.extensions)
                if (!m.contains(e)) m.insert(e, &row);
        return m;
    }();
    return map;
}

}  // namespace

const std::vector<FormatInfo>& formatTable() {
    static const std::vector<FormatInfo> table = [] {
        auto L = [](const char* s) { return QString::fromUtf8(s); };
        auto exts = [](std::initializer_list<const char*> list) {
            QStringList out;
            for (const char* e : list) out << QString::fromLatin1(e);
            return out;
        };
        using K = MediaKind;
        using D = Decoder;
        return std::vector<FormatInfo>{
            {L("jpeg"), L("JPEG"), K::image, exts({"jpg", "jpeg", "jpe", "jfif"}), D::toolkit, L("EXIF rotation respected")},
            {L("png"), L("PNG"), K::image, exts({"png"}), D::toolkit, L("including transparency; APNG shows first frame")},
            {L("gif"), L("GIF"), K::image, exts({"gif"}), D::toolkit, L("animated")},
            {L("webp"), L("WebP"), K::image, exts({"webp"}), D::toolkit, L("still, lossless and animated")},
            {L("bmp"), L("BMP"), K::image, exts({"bmp", "dib"}), D::toolkit, QString()},
            {L("tiff"), L("TIFF"), K::image, exts({"tif", "tiff"}), D::tiff, L("first page; 8/16-bit")},
            {L("heic"), L("HEIC"), K::image, exts({"heic"}), D::platformImage,
             L("system decoder, incl. iPhone tile grids; bundled libheif for 4:4:4/10-bit and Windows")},
            {L("heif"), L("HEIF"), K::image, exts({"heif", "hif"}), D::platformImage,
             L("system decoder; bundled libheif fallback and on Windows")},
            {L("avif"), L("AVIF"), K::image, exts({"avif"}), D::platformImage,
             L("Android 12+ system decoder; Windows via bundled libheif + dav1d")},
            {L("dng"), L("DNG (RAW)"), K::image, exts({"dng"}), D::rawPreview, L("embedded JPEG preview")},
            {L("raw"), L("Camera RAW"), K::image,
             exts({"cr2", "nef", "nrw", "arw", "srf", "sr2", "orf", "pef", "srw", "rw2", "raf"}), D::rawPreview,
             L("embedded JPEG preview; not yet tested with real camera files")},
            {L("mp4"), L("MP4"), K::video, exts({"mp4"}), D::mpv, L("H.264, HEVC, AV1, VP9, MPEG-4")},
            {L("m4v"), L("M4V"), K::video, exts({"m4v"}), D::mpv, QString()},
            {L("mov"), L("MOV"), K::video, exts({"mov"}), D::mpv, QString()},
            {L("mkv"), L("MKV"), K::video, exts({"mkv"}), D::mpv, QString()},
            {L("avi"), L("AVI"), K::video, exts({"avi"}), D::mpv, L("MPEG-4 ASP (Xvid/DivX), H.264, MJPEG")},
            {L("webm"), L("WebM"), K::video, exts({"webm"}), D::mpv, L("VP8, VP9, AV1")},
        };
    }();
    return table;
}

const QStringList& unsupportedExts() {
    // The list is split at single spaces, so the first literal has to end in one: without it "wdp"
    // and "wmv" would merge into one entry.
    static const QStringList exts = QString::fromLatin1(
        "psd psb xcf svg svgz ico icns jxl jp2 j2k tga exr hdr pcx cr3 x3f heics avifs jxr wdp "
        "wmv asf flv f4v mpg mpeg m2v vob ts mts m2ts 3gp 3g2 ogv rm rmvb divx xyz")
                                        .split(QLatin1Char(' '));
    return exts;
}

QString extOf(const QString& path) {
    const QStringView name = QStringView(path).mid(nameStart(path));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // No dot (-1), a dot only at the front (0) and a trailing dot all mean no extension.
    // "archive.tar.GZ" gives "gz".
    if (dot <= 0 || dot == name.size() - 1) return QString();
    return name.mid(dot + 1).toString().toLower();
}

std::optional<Detected> detect(const QString& path) {
    const qsizetype start = nameStart(path);
    // The size check covers a path that ends in a separator, where the name is empty and has no
    // first character to read.
    if (start < path.size() && path.at(start) == QLatin1Char('.')) return std::nullopt;
    QString ext = extOf(path);
    if (ext.isEmpty()) return std::nullopt;
    if (const FormatInfo* row = byExt().value(ext, nullptr)) {
        // Rows marked platformImage are handed out as libheif, so "a.heic" yields Decoder::libheif
        // while its table row still says platformImage.
        const Decoder d = row->decoder == Decoder::platformImage ? Decoder::libheif : row->decoder;
        return Detected{std::move(ext), row->kind, row, d};
    }
    static const QSet<QString> unsupported(unsupportedExts().begin(), unsupportedExts().end());
    if (unsupported.contains(ext)) return Detected{std::move(ext), MediaKind::unsupported, nullptr, Decoder::none};
    return std::nullopt;
}

}  // namespace tovalin
