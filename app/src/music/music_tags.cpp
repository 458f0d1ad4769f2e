/*
 * Reads descriptive tags and embedded Ogg covers from audio files through TagLib. The two path
 * functions convert the path to the system's form, open the file without its audio properties and
 * pass it to tagsOf or oggCoverOf, which do the extraction. Standard exceptions stop at the path
 * functions, where they are logged and become none.
 */
#include "src/music/music_tags.h"

#include "src/meta/cover_tags.h"

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <taglib/fileref.h>
#include <taglib/flacpicture.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <exception>

namespace tovalin {

namespace detail {

// Stops at the first character that is not an ASCII digit, so "03/12" gives 3 and "/12" gives 0.
// At most eight digits are accepted, which keeps the result within an int: "12345678" is returned
// as a number, "123456789" as 0.
int leadingNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qint64 n = 0;
    qsizetype i = 0;
    for (; i < trimmed.size() && i < 9; ++i) {
        const QChar c = trimmed.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
        n = n * 10 + (c.unicode() - '0');
    }
    if (i == 0 || i == 9) return 0;
    return int(n);
}

}  // namespace detail

namespace {

QString qString(const TagLib::String& s) { return QString::fromStdWString(s.toWString()).trimmed(); }

// The file name as TagLib wants it on this system.
struct NativeName {
    // The converted name is kept as a member because get() hands out a pointer into it; the object
    // must outlive the opening of the file.
    explicit NativeName(const QString& path)
#ifdef _WIN32
        : _name(path.toStdWString()) {}
    TagLib::FileName get() const { return _name.c_str(); }
    std::wstring _name;
#else
        : _name(QFile::encodeName(path)) {}
    TagLib::FileName get() const { return _name.constData(); }
    QByteArray _name;
#endif
};

// A tag given several times (two artists in Vorbis comments) reads as its
// values joined by ", ".
QString first(const TagLib::PropertyMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty()) return {};
    QStringList values;
    for (const TagLib::String& v : it->second) {
        // Blank values are dropped before joining, so "A", " " and "B" read as "A, B" without a
        // stray separator.
        if (const QString text = qString(v); !text.isEmpty()) values << text;
    }
    return values.join(QStringLiteral(", "));
}

TagLib::FileRef openTags(const NativeName& name) {
    return TagLib::FileRef(name.get(), false, TagLib::AudioProperties::Fast);
}

}  // namespace

namespace detail {

std::optional<MusicTags> tagsOf(const TagLib::FileRef& ref) {
    if (ref.isNull() || !ref.file()->isValid()) return std::nullopt;
    const TagLib::PropertyMap map = ref.file()->properties();
    MusicTags tags;
    tags.title = first(map, "TITLE");
    tags.artist = first(map, "ARTIST");
    tags.album = first(map, "ALBUM");
    // APE tags from other writers spell the album artist in two more ways.
    for (const char* key : {"ALBUMARTIST", "ALBUM ARTIST", "ALBUM_ARTIST"}) {
        // The first spelling with a usable value wins; later ones are not looked up.
        if (tags.albumArtist.isEmpty()) tags.albumArtist = first(map, key);
    }
    tags.genre = first(map, "GENRE");
    // Numbers pass through the joined text, so a track number given twice as 3 and 4 becomes "3,
    // 4" and reads as 3.
    tags.track = leadingNumber(first(map, "TRACKNUMBER"));
    tags.disc = leadingNumber(first(map, "DISCNUMBER"));
    tags.year = leadingNumber(first(map, "DATE"));
    return tags;
}

std::optional<QByteArray> oggCoverOf(const TagLib::FileRef& ref) {
    if (ref.isNull()) return std::nullopt;
    // Any file whose tag is not a Xiph comment ends here with none, even if it stores a picture in
    // another way.
    auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(ref.tag());
    if (!comment) return std::nullopt;
    std::optional<QByteArray> chosen;
    for (TagLib::FLAC::Picture* picture : comment->pictureList()) {
        const TagLib::ByteVector& data = picture->data();
        // A deep copy, because the picture's data belongs to the open file and the result outlives
        // it.
        QByteArray bytes(data.data(), qsizetype(data.size()));
        // Tested before the picture type, so a front cover in an unsupported format does not hide
        // a usable picture after it.
        if (!isCoverImage(bytes)) continue;
        if (picture->type() == TagLib::FLAC::Picture::FrontCover) return bytes;
        if (!chosen) chosen = std::move(bytes);
    }
    return chosen;
}

}  // namespace detail

std::optional<MusicTags> readMusicTags(const QString& path) {
    try {
        const NativeName name(path);
        return detail::tagsOf(openTags(name));
    } catch (const std::exception& e) {
        qDebug().noquote() << "TVLN can't read the tags of" << path << ":" << e.what();
        return std::nullopt;
    }
}

std::optional<QByteArray> oggCoverPicture(const QString& path) {
    try {
        const NativeName name(path);
        return detail::oggCoverOf(openTags(name));
    } catch (const std::exception& e) {
        qDebug().noquote() << "TVLN can't read the cover of" << path << ":" << e.what();
        return std::nullopt;
    }
}

}  // namespace tovalin
