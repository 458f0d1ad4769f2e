// The music tag reader and the Ogg cover read (METADATA_BLOCK_PICTURE) on
// bytes in memory. The first byte picks the container TagLib parses the rest
// as, among those our reader meets; the last choice lets TagLib tell the
// type from the content as it does for a file without a known extension.
#include "src/meta/cover_tags.h"
#include "src/music/music_tags.h"

#include "fuzz_check.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

using namespace TagLib;

constexpr auto kStyle = AudioProperties::Fast;

TagLib::File* open(std::uint8_t type, IOStream* s) {
    ID3v2::FrameFactory* frames = ID3v2::FrameFactory::instance();
    switch (type % 13) {
    case 0: return new MPEG::File(s, frames, false, kStyle);
    case 1: return new FLAC::File(s, frames, false, kStyle);
    case 2: return new Ogg::Vorbis::File(s, false, kStyle);
    case 3: return new Ogg::Opus::File(s, false, kStyle);
    case 4: return new Ogg::FLAC::File(s, false, kStyle);
    case 5: return new Ogg::Speex::File(s, false, kStyle);
    case 6: return new MP4::File(s, false, kStyle);
    case 7: return new ASF::File(s, false, kStyle);
    case 8: return new APE::File(s, false, kStyle);
    case 9: return new WavPack::File(s, false, kStyle);
    case 10: return new RIFF::AIFF::File(s, false, kStyle);
    case 11: return new RIFF::WAV::File(s, false, kStyle);
    default: return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    ByteVector bytes(reinterpret_cast<const char*>(data + 1), static_cast<unsigned int>(size - 1));
    ByteVectorStream stream(bytes);
    try {
        TagLib::File* file = open(data[0], &stream);
        const FileRef ref = file ? FileRef(file) : FileRef(&stream, false, kStyle);
        (void)tovalin::detail::tagsOf(ref);
        if (const auto cover = tovalin::detail::oggCoverOf(ref)) TVL_FUZZ_CHECK(tovalin::isCoverImage(*cover));
    } catch (const std::exception&) {
        // The reader's own entries catch what TagLib throws.
    }
    return 0;
}
