// Runs picture files through the viewer's own decode path and reports the
// time and the upright size the page shows.
//
//   decode_file FILE [--max-dim N] [--out OUT.png] [--repeat N] [--bytes-only]
//       One line: "<ms> ms WIDTHxHEIGHT" (with --repeat, the median of N
//       decodes that bypass the cache). Exits 1 with the error's text when
//       the decode fails. --bytes-only stops when the pipeline hands over its
//       encoded bytes, before Qt reads them ("<ms> ms <bytes> bytes"), to
//       time the pipeline's own share (RAW preview extraction, for example).
//   decode_file FILE FILE... [--max-dim N]
//       Pages through the files as the viewer does (the decode cache, the
//       picture of the current page and its two neighbours kept), then
//       prints the process's peak resident memory: "peak RSS <MB> MB".
#include "src/formats.h"
#include "src/media_row.h"
#include "src/meta/raw_preview.h"
#include "src/viewer/async_image.h"
#include "src/viewer/decode/decode_error.h"
#include "src/viewer/decode/decode_request.h"
#include "src/viewer/decode/picture_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <variant>

using namespace tovalin;

namespace {

struct Options {
    QStringList files;
    int maxDim = 1920;
    QString out;
    int repeat = 1;
    bool bytesOnly = false;
};

[[noreturn]] void usage() {
    std::fputs("usage: decode_file FILE [--max-dim N] [--out OUT.png] [--repeat N] [--bytes-only]\n"
               "       decode_file FILE FILE... [--max-dim N]\n",
               stderr);
    std::exit(2);
}

Options parse(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&] {
            if (i + 1 >= args.size()) usage();
            return args[++i];
        };
        bool ok = true;
        if (a == QLatin1String("--max-dim")) o.maxDim = value().toInt(&ok);
        else if (a == QLatin1String("--out")) o.out = value();
        else if (a == QLatin1String("--repeat")) o.repeat = value().toInt(&ok);
        else if (a == QLatin1String("--bytes-only")) o.bytesOnly = true;
        else if (a.startsWith(QLatin1String("--"))) usage();
        else o.files << a;
        if (!ok || o.maxDim < 1 || o.repeat < 1) usage();
    }
    if (o.files.isEmpty()) usage();
    return o;
}

MediaItem itemFor(const QString& path) {
    const QFileInfo info(path);
    MediaItem m;
    m.path = info.absoluteFilePath();
    m.name = info.fileName();
    m.folder = info.absolutePath();
    m.ext = extOf(m.name);
    m.size = info.size();
    return m;
}

template <typename T>
void wait(const QFuture<T>& f) {
    if (f.isFinished()) return;
    QFutureWatcher<T> w;
    QEventLoop loop;
    QObject::connect(&w, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    w.setFuture(f);
    if (!f.isFinished()) loop.exec();
}

// The picture as the page shows it, or the failure's text.
std::variant<QImage, QString> decode(const MediaItem& item, int maxDim, bool throughCache, qint64* bytesOnly = nullptr) {
    const std::optional<Detected> d = detect(item.name);
    if (!d || d->kind != MediaKind::image) return QStringLiteral("not a picture this program shows: ") + item.name;
    if (item.size == 0) return QStringLiteral("The file is empty.");
    if (d->decoder == Decoder::toolkit) {
        const PictureOutcome p = readPicture(PictureRequest{item.path, item.ext, item.size, maxDim, {}});
        if (const auto* s = std::get_if<ScreenPicture>(&p)) return s->image;
        if (const auto* f = std::get_if<ReadFailed>(&p)) return f->message;
        return QStringLiteral("stopped");
    }
    if (d->decoder == Decoder::libheif && heifDecoderMissing(item.ext))
        return missingDecoderText(item.ext, item.name).message;
    if (bytesOnly && d->decoder == Decoder::rawPreview) {
        // The pipeline's own share: finding and reading the preview.
        const std::optional<RawPreview> preview = extractRawPreview(item.path);
        if (!preview) return QStringLiteral("No embedded preview in this RAW file");
        *bytesOnly = preview->bytes.size();
        return QImage();
    }
    const std::optional<DecodeRequest> r = decodeRequestFor(item, d->decoder, maxDim);
    if (!r) return QStringLiteral("no decoder for .") + item.ext;
    const QFuture<Decoded> f = throughCache ? decodeCache().get(r->key, r->start) : r->start();
    wait(f);
    const std::optional<Decoded> full = fullResult(f);
    if (!full) return failureOf(f).value_or(QStringLiteral("no picture"));
    if (bytesOnly) {
        *bytesOnly = full->bytes.size() + full->image.sizeInBytes();
        return QImage();
    }
    const std::variant<ScreenPicture, QString> p = pictureFromDecoded(*full);
    if (const auto* s = std::get_if<ScreenPicture>(&p)) return s->image;
    return std::get<QString>(p);
}

double peakRssMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Options o = parse(app.arguments());

    if (o.files.size() > 1) {
        std::deque<QImage> shown;  // the current page and its neighbours
        for (const QString& file : o.files) {
            const std::variant<QImage, QString> r = decode(itemFor(file), o.maxDim, true);
            if (const auto* why = std::get_if<QString>(&r)) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(*why));
                return 1;
            }
            shown.push_back(std::get<QImage>(r));
            if (shown.size() > 3) shown.pop_front();
        }
        std::printf("peak RSS %.0f MB\n", peakRssMb());
        return 0;
    }

    const MediaItem item = itemFor(o.files.first());
    // The page loads the HEIF libraries when it is built, before it decodes.
    if (const std::optional<Detected> d = detect(item.name); d && d->decoder == Decoder::libheif)
        (void)heifDecoderMissing(item.ext);
    std::vector<double> times;
    QImage image;
    qint64 bytes = -1;
    for (int i = 0; i < o.repeat; ++i) {
        QElapsedTimer t;
        t.start();
        const std::variant<QImage, QString> r = decode(item, o.maxDim, false, o.bytesOnly ? &bytes : nullptr);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (const auto* why = std::get_if<QString>(&r)) {
            std::fprintf(stderr, "%s\n", qPrintable(*why));
            return 1;
        }
        image = std::get<QImage>(r);
    }
    std::sort(times.begin(), times.end());
    if (o.bytesOnly) {
        if (bytes < 0) {
            std::fprintf(stderr, "--bytes-only: Qt reads this format from the file itself\n");
            return 1;
        }
        std::printf("%.1f ms %lld bytes\n", times[times.size() / 2], static_cast<long long>(bytes));
        return 0;
    }
    std::printf("%.1f ms %dx%d\n", times[times.size() / 2], image.width(), image.height());
    if (!o.out.isEmpty() && !image.save(o.out)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(o.out));
        return 1;
    }
    return 0;
}
