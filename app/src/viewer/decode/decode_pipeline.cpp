#include "src/viewer/decode/decode_pipeline.h"

#include "src/meta/random_read.h"
#include "src/meta/raw_preview.h"
#include "src/native/heif_exception.h"
#include "src/native/libheif.h"
#include "src/platform/android_bridge.h"
#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_tiff.h"
#include "src/viewer/decode/picture_reader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>
#include <cmath>
#include <mutex>

namespace tovalin {

namespace {

bool isContentUri(const QString& path) { return path.startsWith(QLatin1String("content://")); }

QObject* uiContext() { return QCoreApplication::instance(); }

const LibHeif& heifOrThrow() {
    const LibHeif* heif = LibHeif::instance();
    if (!heif) throw HeifException(QStringLiteral("libheif not available: ") + LibHeif::loadError());
    return *heif;
}

// libheif's RGBA goes straight into the picture: a BMP of it read back by
// the toolkit gives the same pixels, one encode, one parse and two copies
// later.
Decoded heifPicture(const QString& path, const QByteArray& bytes, int maxDim) {
    const LibHeif& heif = heifOrThrow();
    // An empty path selects the in-memory bytes, so a caller fills in exactly one of the two.
    QImage image = path.isEmpty() ? LibHeif::toImage(heif.decode(bytes, maxDim)) : heif.decodeImage(path, maxDim);
    if (image.isNull()) throw HeifException(QStringLiteral("no RGBA plane"));
    return Decoded{{}, 0, std::move(image), false};
}

Decoded rawPicture(const RawPreview& preview, int maxDim) {
    std::variant<QImage, QString> image = readImageBytes(preview.bytes, preview.quarterTurns(), maxDim);
    if (const auto* why = std::get_if<QString>(&image)) throw DecodeError(DecodeError::Kind::format, *why);
    return Decoded{{}, 0, std::get<QImage>(std::move(image)), false};
}

// The full picture's upright size, from the largest preview's frame header.
QSize rawShownSize(const PreviewChoice& choice, int maxDim) {
    // An empty size means unknown, and scaleQuickLook then leaves the preview at its own size.
    if (!choice.largestSize) return {};
    const QSize stored(choice.largestSize->width, choice.largestSize->height);
    const bool swaps = choice.preview.quarterTurns() % 2 == 1;
    const QSize decoded = decodeSizeFor(stored, swaps, maxDim);
    // decodeSizeFor is asked about the stored orientation, so an odd number of turns has to swap
    // the sides afterwards: a stored 3000 x 2000 with one quarter turn shows as 2000 x 3000.
    return swaps ? decoded.transposed() : decoded;
}

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DecodeError(DecodeError::Kind::fileSystem, f.errorString(), path);
    QByteArray bytes = f.readAll();
    // readAll reports a failure only through error(), returning what it had read so far; without
    // this check a cut-off file would be passed on as complete.
    if (f.error() != QFileDevice::NoError) throw DecodeError(DecodeError::Kind::fileSystem, f.errorString(), path);
    return bytes;
}

Decoded tiffResult(std::optional<QByteArray> bmp) {
    if (!bmp) throw DecodeError(DecodeError::Kind::format, QStringLiteral("Could not read this TIFF"));
    return Decoded{std::move(*bmp), 0};
}

Decoded rawResult(const std::optional<RawPreview>& preview, const ReadError& error, int maxDim) {
    if (!preview) {
        // A file that could not be read at all fails with the reader's text.
        if (!error.message.isEmpty()) throw DecodeError(DecodeError::Kind::fileSystem, error.message, error.path);
        throw DecodeError(DecodeError::Kind::format, QStringLiteral("No embedded preview in this RAW file"));
    }
    return rawPicture(*preview, maxDim);
}

template <typename T>
QFuture<T> failed(const QException& e) {
    return QtFuture::makeExceptionalFuture<T>(e);
}

}  // namespace

QThreadPool& decodePool() {
    // Created once on first use, by whichever thread comes first, and never deleted, so no static
    // destructor waits for running decodes at exit. The minimum of two lets a quick look and a
    // full decode run side by side even where idealThreadCount() is 1.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("decode"));
        return p;
    }();
    return *pool;
}

// Both tasks hold the shared Race, so the promise lives until the slower one ends, even after the
// caller has dropped the future. The decoding itself runs outside the mutex; only the reporting is
// serialised.
QFuture<Decoded> withQuickLook(std::function<Decoded()> full, std::function<std::optional<Decoded>()> quick) {
    struct Race {
        QPromise<Decoded> promise;
        std::mutex mutex;
        bool fullDone = false;
        QElapsedTimer since;
    };
    auto race = std::make_shared<Race>();
    race->since.start();
    QFuture<Decoded> future = race->promise.future();
    race->promise.start();
    // Ahead of every full decode waiting for the pool (neighbours, pages
    // passed over): it is small, and the page waits for it.
    (void)QtConcurrent::task([race, quick = std::move(quick)] {
        std::optional<Decoded> look;
        try {
            look = quick();
        } catch (...) {
            // The full decode reports what is wrong with the file.
        }
        // The check of fullDone and addResult share one lock; otherwise the full picture could be
        // reported between them and the quick look would land after it.
        const std::lock_guard lock(race->mutex);
        if (!look || race->fullDone) return;
        look->quick = true;
        race->promise.addResult(std::move(*look));
        qDebug().noquote() << QStringLiteral("TVLN_PERF quick_look_ms=%1").arg(race->since.elapsed());
    })
        .onThreadPool(decodePool())
        .withPriority(1)
        .spawn();
    (void)QtConcurrent::run(&decodePool(), [race, full = std::move(full)] {
        std::optional<Decoded> done;
        std::exception_ptr error;
        try {
            done = full();
            done->quick = false;
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(race->mutex);
        // Set on failure as well, so a late quick look adds nothing to a promise that has already
        // failed and finished.
        race->fullDone = true;
        // With a quick look the results are 0 = quick and 1 = full; without one the full picture
        // is result 0. Readers therefore go by the quick mark and not by the index.
        if (done) race->promise.addResult(std::move(*done));
        else race->promise.setException(error);
        if (done) qDebug().noquote() << QStringLiteral("TVLN_PERF full_picture_ms=%1").arg(race->since.elapsed());
        race->promise.finish();
    });
    return future;
}

std::optional<Decoded> heifQuickLook(const QString& path, int maxDim) {
    const LibHeif* heif = LibHeif::instance();
    if (!heif) return std::nullopt;
    // Filled in by decodeThumbnail and used below as the size the thumbnail is scaled up to.
    QSize full;
    const std::optional<HeifPixels> thumb = heif->decodeThumbnail(path, maxDim, &full);
    if (!thumb) return std::nullopt;
    const QImage image = LibHeif::toImage(*thumb);
    if (image.isNull()) return std::nullopt;
    return Decoded{{}, 0, scaleQuickLook(image, full), true};
}

std::optional<Decoded> rawQuickLook(const QString& path, int maxDim) {
    const std::optional<PreviewChoice> choice = extractRawPreviewAtLeast(path, kQuickLookMinSide);
    // When the chosen preview is already the largest one, the full decode works on that same
    // picture, and a quick look would only do the work twice.
    if (!choice || choice->largest) return std::nullopt;
    std::variant<QImage, QString> image =
        readImageBytes(choice->preview.bytes, choice->preview.quarterTurns(), maxDim);
    if (!std::holds_alternative<QImage>(image)) return std::nullopt;
    return Decoded{{}, 0, scaleQuickLook(std::get<QImage>(image), rawShownSize(*choice, maxDim)), true};
}

QImage scaleQuickLook(const QImage& image, QSize fullShown) {
    if (image.isNull() || fullShown.isEmpty() || image.size() == fullShown) return image;
    // The same picture rounded to other sides takes the full size exactly,
    // so nothing moves when the full picture replaces it.
    const double aspect = double(image.width()) / image.height(), full = double(fullShown.width()) / fullShown.height();
    // A 160 x 120 thumbnail (1.333) for a 4000 x 2992 picture (1.337) differs by 0.3 % and is
    // stretched to exactly 4000 x 2992. For a 3000 x 2000 picture (1.5) it differs by 11 %, so it
    // keeps its shape and becomes about 2666 x 2000.
    const bool same = std::abs(aspect / full - 1.0) < 0.02;
    return image.scaled(fullShown, same ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QFuture<QByteArray> readSource(const QString& path, AndroidBridge& bridge) {
    if (!isContentUri(path)) return QtConcurrent::run(&decodePool(), readWholeFile, path);
    return bridge.readBytes(path).then(uiContext(), [path](const BridgeResult<QByteArray>& r) {
        // Throwing in a continuation makes the returned future fail with this error, and
        // value-taking continuations chained after it are skipped.
        if (!r.ok()) throw DecodeError(DecodeError::Kind::fileSystem, r.error.message, path);
        return *r.value;
    });
}

QFuture<Decoded> decodeHeif(const QString& path, int maxDim, AndroidBridge& bridge) {
    if (!isContentUri(path))
        return withQuickLook([path, maxDim] { return heifPicture(path, {}, maxDim); },
                             [path, maxDim] { return heifQuickLook(path, maxDim); });
    // No quick look here: the bytes have to arrive whole before anything can be decoded. A failed
    // read bypasses heifPicture and reaches the caller unchanged.
    return readSource(path, bridge).then(&decodePool(), [maxDim](const QByteArray& bytes) {
        return heifPicture({}, bytes, maxDim);
    });
}

QFuture<Decoded> decodeTiff(const QString& path, int maxDim, AndroidBridge& bridge) {
    // A file is read by the worker itself, as libtiff needs it, rather than
    // copied whole into memory on the UI thread first.
    if (!isContentUri(path))
        return QtConcurrent::run(&decodePool(), [path, maxDim] { return tiffResult(tiffFileToBmp(path, maxDim)); });
    return readSource(path, bridge).then(&decodePool(), [maxDim](const QByteArray& bytes) {
        return tiffResult(tiffToBmp(bytes, maxDim));
    });
}

QFuture<Decoded> decodeRawPreview(const QString& path, int maxDim, AndroidBridge& bridge) {
    if (!isContentUri(path))
        return withQuickLook(
            [path, maxDim] {
                ReadError error;
                const std::optional<RawPreview> preview = extractRawPreview(path, &error);
                return rawResult(preview, error, maxDim);
            },
            [path, maxDim] { return rawQuickLook(path, maxDim); });
    // The continuations keep this plain pointer, so the bridge has to outlive every decode started
    // with it.
    AndroidBridge* b = &bridge;
    return bridge.openFds({path})
        .then(uiContext(),
              [b, maxDim](const BridgeResult<QList<int>>& r) -> QFuture<Decoded> {
                  // An ok answer with an empty list counts as a failure too. From here on a valid
                  // descriptor belongs to this chain, which has to close it.
                  const int fd = r.ok() && !r.value->isEmpty() ? r.value->first() : -1;
                  if (fd < 0)
                      return failed<Decoded>(
                          DecodeError(DecodeError::Kind::fileSystem, QStringLiteral("Could not open this file")));
                  return QtConcurrent::run(&decodePool(),
                                           [fd, maxDim] {
                                               ReadError error;
                                               const std::optional<RawPreview> preview =
                                                   extractRawPreviewFd(fd, &error);
                                               return rawResult(preview, error, maxDim);
                                           })
                      .then(uiContext(), [b, fd](QFuture<Decoded> done) {
                          // Closed whether the worker succeeded or not; a
                          // failure is passed on afterwards.
                          (void)b->closeFds({fd});
                          // The continuation takes the future rather than its value, so it also
                          // runs after a failure; result() then rethrows the worker's exception
                          // into the outer future.
                          return done.result();
                      });
              })
        .unwrap();
}

QFuture<Decoded> decodePlatform(const QString& path, int maxDim, const QString& ext, AndroidBridge& bridge) {
    AndroidBridge* b = &bridge;
    // The continuation returns a future of its own, ready, failed or still decoding; unwrap()
    // flattens the two levels, so the caller waits for the inner one.
    return bridge.decodeImage(path, maxDim)
        .then(uiContext(),
              [b, path, maxDim, ext](const BridgeResult<QByteArray>& r) -> QFuture<Decoded> {
                  if (r.ok()) return QtFuture::makeReadyFuture(Decoded{*r.value, 0});
                  // AVIF ends here with the platform's message. Other extensions start over in
                  // decodeHeif, which reads the source anew and may report a quick look for a
                  // local file.
                  if (ext == QLatin1String("avif"))
                      return failed<Decoded>(DecodeError(DecodeError::Kind::format, r.error.message, path));
                  qDebug().noquote() << QStringLiteral("TVLN platform decoder failed for %1 (%2); trying libheif")
                                            .arg(path, r.error.message);
                  return decodeHeif(path, maxDim, *b);
              })
        .unwrap();
}

QFuture<Decoded> readForToolkit(const QString& path, AndroidBridge& bridge) {
    // Given no context, this step runs in whichever thread completes the read, which is enough for
    // wrapping the bytes.
    return readSource(path, bridge).then([](const QByteArray& bytes) { return Decoded{bytes, 0}; });
}

QFuture<Decoded> decodeHeif(const QString& path, int maxDim) { return decodeHeif(path, maxDim, AndroidBridge::instance()); }
QFuture<Decoded> decodeTiff(const QString& path, int maxDim) { return decodeTiff(path, maxDim, AndroidBridge::instance()); }
QFuture<Decoded> decodeRawPreview(const QString& path, int maxDim) {
    return decodeRawPreview(path, maxDim, AndroidBridge::instance());
}
QFuture<Decoded> decodePlatform(const QString& path, int maxDim, const QString& ext) {
    return decodePlatform(path, maxDim, ext, AndroidBridge::instance());
}
QFuture<Decoded> readForToolkit(const QString& path) { return readForToolkit(path, AndroidBridge::instance()); }
QFuture<QByteArray> readSource(const QString& path) { return readSource(path, AndroidBridge::instance()); }

bool libheifAvailable() { return LibHeif::instance() != nullptr; }

bool libheifHasAv1() {
    const LibHeif* heif = LibHeif::instance();
    return heif && heif->hasAv1();
}

}  // namespace tovalin
