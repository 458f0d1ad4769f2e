#include "src/viewer/decode/decode_pipeline.h"

#include "src/meta/random_read.h"
#include "src/meta/raw_preview.h"
#include "src/native/heif_exception.h"
#include "src/native/libheif.h"
#include "src/platform/android_bridge.h"
#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_tiff.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace tovalin {

namespace {

bool isContentUri(const QString& path) { return path.startsWith(QLatin1String("content://")); }

QObject* uiContext() { return QCoreApplication::instance(); }

QByteArray heifToBmp(const QString& path, const QByteArray& bytes, int maxDim) {
    const LibHeif* heif = LibHeif::instance();
    if (!heif) throw HeifException(QStringLiteral("libheif not available: ") + LibHeif::loadError());
    return rgbaToBmp(path.isEmpty() ? heif->decode(bytes, maxDim) : heif->decode(path, maxDim));
}

QByteArray readWholeFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw DecodeError(DecodeError::Kind::fileSystem, f.errorString(), path);
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw DecodeError(DecodeError::Kind::fileSystem, f.errorString(), path);
    return bytes;
}

Decoded tiffResult(std::optional<QByteArray> bmp) {
    if (!bmp) throw DecodeError(DecodeError::Kind::format, QStringLiteral("Could not read this TIFF"));
    return Decoded{std::move(*bmp), 0};
}

Decoded rawResult(const std::optional<RawPreview>& preview, const ReadError& error) {
    if (!preview) {
        // A file that could not be read at all fails with the reader's text.
        if (!error.message.isEmpty()) throw DecodeError(DecodeError::Kind::fileSystem, error.message, error.path);
        throw DecodeError(DecodeError::Kind::format, QStringLiteral("No embedded preview in this RAW file"));
    }
    return Decoded{preview->bytes, preview->quarterTurns()};
}

template <typename T>
QFuture<T> failed(const QException& e) {
    return QtFuture::makeExceptionalFuture<T>(e);
}

}  // namespace

QThreadPool& decodePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        p->setObjectName(QStringLiteral("decode"));
        return p;
    }();
    return *pool;
}

QFuture<QByteArray> readSource(const QString& path, AndroidBridge& bridge) {
    if (!isContentUri(path)) return QtConcurrent::run(&decodePool(), readWholeFile, path);
    return bridge.readBytes(path).then(uiContext(), [path](const BridgeResult<QByteArray>& r) {
        if (!r.ok()) throw DecodeError(DecodeError::Kind::fileSystem, r.error.message, path);
        return *r.value;
    });
}

QFuture<Decoded> decodeHeif(const QString& path, int maxDim, AndroidBridge& bridge) {
    if (!isContentUri(path))
        return QtConcurrent::run(&decodePool(), [path, maxDim] { return Decoded{heifToBmp(path, {}, maxDim), 0}; });
    return readSource(path, bridge).then(&decodePool(), [maxDim](const QByteArray& bytes) {
        return Decoded{heifToBmp({}, bytes, maxDim), 0};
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

QFuture<Decoded> decodeRawPreview(const QString& path, AndroidBridge& bridge) {
    if (!isContentUri(path))
        return QtConcurrent::run(&decodePool(), [path] {
            ReadError error;
            const std::optional<RawPreview> preview = extractRawPreview(path, &error);
            return rawResult(preview, error);
        });
    AndroidBridge* b = &bridge;
    return bridge.openFds({path})
        .then(uiContext(),
              [b](const BridgeResult<QList<int>>& r) -> QFuture<Decoded> {
                  const int fd = r.ok() && !r.value->isEmpty() ? r.value->first() : -1;
                  if (fd < 0)
                      return failed<Decoded>(
                          DecodeError(DecodeError::Kind::fileSystem, QStringLiteral("Could not open this file")));
                  return QtConcurrent::run(&decodePool(),
                                           [fd] {
                                               ReadError error;
                                               const std::optional<RawPreview> preview =
                                                   extractRawPreviewFd(fd, &error);
                                               return rawResult(preview, error);
                                           })
                      .then(uiContext(), [b, fd](QFuture<Decoded> done) {
                          // Closed whether the worker succeeded or not; a
                          // failure is passed on afterwards.
                          (void)b->closeFds({fd});
                          return done.result();
                      });
              })
        .unwrap();
}

QFuture<Decoded> decodePlatform(const QString& path, int maxDim, const QString& ext, AndroidBridge& bridge) {
    AndroidBridge* b = &bridge;
    return bridge.decodeImage(path, maxDim)
        .then(uiContext(),
              [b, path, maxDim, ext](const BridgeResult<QByteArray>& r) -> QFuture<Decoded> {
                  if (r.ok()) return QtFuture::makeReadyFuture(Decoded{*r.value, 0});
                  if (ext == QLatin1String("avif"))
                      return failed<Decoded>(DecodeError(DecodeError::Kind::format, r.error.message, path));
                  qDebug().noquote() << QStringLiteral("TVLN platform decoder failed for %1 (%2); trying libheif")
                                            .arg(path, r.error.message);
                  return decodeHeif(path, maxDim, *b);
              })
        .unwrap();
}

QFuture<Decoded> readForToolkit(const QString& path, AndroidBridge& bridge) {
    return readSource(path, bridge).then([](const QByteArray& bytes) { return Decoded{bytes, 0}; });
}

QFuture<Decoded> decodeHeif(const QString& path, int maxDim) { return decodeHeif(path, maxDim, AndroidBridge::instance()); }
QFuture<Decoded> decodeTiff(const QString& path, int maxDim) { return decodeTiff(path, maxDim, AndroidBridge::instance()); }
QFuture<Decoded> decodeRawPreview(const QString& path) { return decodeRawPreview(path, AndroidBridge::instance()); }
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
