// A thumbnail file of the shared cache, as another program (or a damaged
// disk) may have left it: read back through the cache's own lookup and its
// failure record check. The bytes go into a private temporary cache folder,
// under the names the cache gives one photo.
#include "src/thumbnails/thumbnail_cache.h"

#include "fuzz_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

// The photo the seeds' Thumb::URI and Thumb::MTime name.
const char* const kPhoto = "/photos/fuzz.jpg";
constexpr qint64 kMTime = 1700000000;

bool put(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir root;
    if (!root.isValid()) return 0;
    const tovalin::ThumbnailCache cache(root.path());
    const QString photo = QString::fromLatin1(kPhoto);
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString file = cache.thumbnailPath(photo, tovalin::ThumbSize::normal);
    if (!put(file, bytes) || !put(cache.failurePath(photo), bytes)) return 0;

    if (const auto found = cache.lookup(photo, kMTime, tovalin::ThumbSize::normal)) {
        TVL_FUZZ_CHECK(!found->image.isNull());
        TVL_FUZZ_CHECK(!found->durationSecs || *found->durationSecs >= 0);
    }
    (void)cache.failedBefore(photo, kMTime);
    // Another version of the photo is never served this file.
    TVL_FUZZ_CHECK(!cache.lookup(photo, kMTime + 1, tovalin::ThumbSize::normal));
    TVL_FUZZ_CHECK(!cache.failedBefore(photo, kMTime + 1));
    return 0;
}
