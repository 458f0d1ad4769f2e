#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace TagLib {
class FileRef;
}

namespace tovalin {

// The descriptive tags of one audio file, as its tag block states them;
// empty texts and zero numbers where a tag is absent.
// Values and pure functions: any thread.
struct MusicTags {
    QString title;
    QString artist;
    QString album;
    QString albumArtist;
    QString genre;
    int track = 0;  // "3/12" reads as 3
    int disc = 0;
    int year = 0;   // the year of a full date ("2001-05-02" reads as 2001)

    // Whether the file says anything a row shows.
    bool empty() const { return title.isEmpty() && artist.isEmpty() && album.isEmpty(); }

    friend bool operator==(const MusicTags&, const MusicTags&) = default;
};

// Reads the tags of the audio file at `path` through TagLib, in its fast read
// style and without the audio properties: only the tag blocks are parsed.
// Covers every container TagLib knows among ours (MP3 with ID3v2 or ID3v1,
// FLAC, Ogg Vorbis and Opus, MP4/M4A, WMA, APE, WavPack, AIFF, WAV). None when
// the file cannot be opened or is not one TagLib can parse; a file without
// tags gives empty tags. Blocking, never throws: call it from a worker.
std::optional<MusicTags> readMusicTags(const QString& path);

// The cover picture of an Ogg Vorbis or Opus file (its METADATA_BLOCK_PICTURE
// comment): the front cover if there is one, otherwise the first picture; a
// PNG or JPEG exactly as stored. None for any other file, for a file without
// a usable picture and for one that cannot be read. Blocking: a worker's call.
std::optional<QByteArray> oggCoverPicture(const QString& path);

namespace detail {

// The leading number of a tag text such as "3", "03/12" or "2001-05-02";
// 0 when the text does not begin with a digit or the number is out of range.
int leadingNumber(const QString& text);

// The two reads above on a file TagLib has already opened (from its path,
// or from bytes in memory when the readers are tried on odd input). They
// may throw what TagLib throws (std::bad_alloc); the path entries catch it.
std::optional<MusicTags> tagsOf(const TagLib::FileRef& ref);
std::optional<QByteArray> oggCoverOf(const TagLib::FileRef& ref);

}  // namespace detail

}  // namespace tovalin
