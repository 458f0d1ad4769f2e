// Dates taken over a folder of camera-like JPEGs, against the floor (open and
// read the first 64 KiB of each file) and against the peers the script timed;
// and how much of a 25 MB TIFF-structured RAW file a preview extraction reads
// outside the JPEG it picks.
//
//   date_bench --make DIR TEMPLATE COUNT   copies TEMPLATE COUNT times into DIR,
//                                          each with its own DateTimeOriginal
//   date_bench --data DIR [--peer NAME=CPU_RATE:WALL_RATE ...] [benchmark flags]

#include "src/meta/counting_read.h"
#include "src/meta/date_taken.h"
#include "src/meta/memory_read.h"
#include "src/meta/raw_preview.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tovalin;

// The template's DateTimeOriginal, replaced in each copy.
constexpr char kTemplateDate[] = "2019:01:01 00:00:00";

// `all` holds the small files followed by the large ones, and expected[i] belongs to all[i].
struct Corpus {
    QStringList small, large, all;
    std::vector<std::optional<qint64>> expected;  // what each file's date must come out as
};

// Filled once by loadCorpus() before the benchmarks are registered, and only read after that.
Corpus& corpus() {
    static Corpus c;
    return c;
}

// Files per second by CPU time and by the wall clock.
struct Rate {
    // For peers both figures come from the command line, for our own runs from Recorder.
    double cpu = 0;
    double wall = 0;
};

std::map<std::string, Rate>& peers() {
    static std::map<std::string, Rate> p;
    return p;
}

// Keyed by benchmark name, such as "ours/all". Looking up a benchmark that did not run adds a Rate
// of zeros.
std::map<std::string, Rate>& rates() {
    static std::map<std::string, Rate> r;
    return r;
}

// Set by rawPreview() for the closing table; stays 0 when that benchmark is filtered out.
double& rawOutside() {
    static double bytes = 0;
    return bytes;
}

// Index 0 gives the template's own date and index 1 gives 2019:01:01 01:00:01. The text is as long
// as kTemplateDate, 19 characters, so patching it into a JPEG moves no other byte. UTC keeps the
// result independent of the machine's time zone.
std::string dateText(int index) {
    // One hour and one second apart, so every file has its own date.
    const std::time_t t = 1546300800 + std::time_t(index) * 3601;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm);
    return text;
}

// Returns the exit code of the program: 0, or 1 at the first failure, which leaves the copies
// already written in place.
int makeCopies(const QString& dir, const QString& templatePath, int count) {
    QFile in(templatePath);
    if (!in.open(QIODevice::ReadOnly)) return std::fprintf(stderr, "cannot read %s\n", qPrintable(templatePath)), 1;
    const QByteArray bytes = in.readAll();
    const qsizetype at = bytes.indexOf(kTemplateDate);
    // Only the first occurrence is patched, so a second one would keep the old date in every copy.
    if (at < 0 || bytes.indexOf(kTemplateDate, at + 1) >= 0)
        return std::fprintf(stderr, "the template must hold %s exactly once\n", kTemplateDate), 1;
    QDir().mkpath(dir);
    for (int i = 0; i < count; ++i) {
        QByteArray copy = bytes;
        copy.replace(at, qsizetype(std::strlen(kTemplateDate)), dateText(i).c_str());
        // Padded to five digits, 7 gives img_00007.jpg; loadCorpus() reads the number back from
        // the name.
        QFile out(QDir(dir).filePath(QStringLiteral("img_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
        if (!out.open(QIODevice::WriteOnly) || out.write(copy) != copy.size()) return 1;
    }
    return 0;
}

// Needs at least one .jpg in each of `small` and `large`. A --make run fills one directory, so the
// two take a run each.
bool loadCorpus(const QString& dir) {
    Corpus& c = corpus();
    for (const char* sub : {"small", "large"}) {
        QDir d(QDir(dir).filePath(sub));
        for (const QString& name : d.entryList({"*.jpg"}, QDir::Files, QDir::Name)) {
            (QByteArray(sub) == "small" ? c.small : c.large) << d.filePath(name);
        }
    }
    c.all = c.small + c.large;
    for (const QString& path : c.all) {
        // img_NNNNN.jpg got the date dateText(NNNNN).
        const int index = QFileInfo(path).baseName().mid(4).toInt();
        // For img_00042 the index is 42. The expected value goes through parseExifDate() as well,
        // so checkCorrect() tests whether the right date is found in the file, not the parsing of
        // its text.
        c.expected.push_back(parseExifDate(std::string_view(dateText(index))));
    }
    return !c.small.isEmpty() && !c.large.isEmpty();
}

// The least work a date reader of this kind could do: one open and one read of up to 65536 bytes
// per file. The buffer is shared by all reads, so its allocation is not timed.
void floorRead(benchmark::State& state, const QStringList& files) {
    std::vector<QByteArray> native;
    for (const QString& p : files) native.push_back(QFile::encodeName(p));
    std::vector<char> buf(65536);
    for (auto _ : state) {
        for (const QByteArray& path : native) {
            // The path conversion is part of our cost too, so it is part of
            // the floor's.
            const QByteArray again = QFile::encodeName(QString::fromLocal8Bit(path));
            const int fd = ::open(again.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
            ::close(fd);
        }
    }
    // The library derives items_per_second from this, the counter that Recorder picks up.
    state.SetItemsProcessed(state.iterations() * files.size());
}

// Loops over the files as floorRead() does, so the two rates can be divided. It only counts files
// that yield no date; comparing the values is left to checkCorrect(), outside these timings.
void ours(benchmark::State& state, const QStringList& files) {
    const QString jpeg = QStringLiteral("jpeg");
    std::int64_t wrong = 0;
    for (auto _ : state) {
        for (const QString& path : files) {
            const auto ms = readDateTaken(path, jpeg);
            benchmark::DoNotOptimize(ms);
            wrong += !ms.has_value();
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
    // A sum over all iterations: 2 files without a date in 10 iterations give 20.
    state.counters["missing_dates"] = double(wrong);
}

void checkCorrect(benchmark::State& state) {
    const Corpus& c = corpus();
    int wrong = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter describes one pass over the files. A mismatch shows
        // up in the counter only; the exit code stays 0.
        wrong = 0;
        for (int i = 0; i < c.all.size(); ++i) wrong += readDateTaken(c.all[i], "jpeg") != c.expected[std::size_t(i)];
    }
    state.counters["files"] = double(c.all.size());
    state.counters["wrong_dates"] = wrong;
}

// DNG-like, 25 MB: thumbnail in IFD0, the preview JPEG and 23 MB of lossless
// raw data in sub-IFDs, an Exif IFD between them.
struct RawFile {
    QByteArray bytes;
    // The byte range of the preview within `bytes`, against which rawPreview() checks the length
    // found and counts the reads outside.
    qint64 previewAt = 0, previewLength = 0;
};

// Low byte first, as the "II" header of the file announces: 0x1234 becomes 34 12.
QByteArray le16(std::uint16_t v) { return QByteArray(1, char(v)) + QByteArray(1, char(v >> 8)); }
QByteArray le32(std::uint32_t v) { return le16(std::uint16_t(v)) + le16(std::uint16_t(v >> 16)); }
// Makes a block of exactly `size` bytes with JPEG markers but no real image data. The header takes
// 9 + 1 + 11 = 21 bytes and the end marker 2, so a size of 24000 leaves 23977 bytes of filler;
// `size` must be at least 23. The literals are passed with their lengths because they contain zero
// bytes.
QByteArray jpegLike(int size, bool lossless, char fill) {
    QByteArray j("\xFF\xD8\xFF\xC4\x00\x04\x00\x00\xFF", 9);
    // The frame marker is what tells lossless data (0xC3) from a baseline JPEG (0xC0).
    j += char(lossless ? 0xC3 : 0xC0);
    j += QByteArray("\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 11);
    j += QByteArray(size - j.size() - 2, fill);
    return j + QByteArray("\xFF\xD9", 2);
}
// Each entry is {tag, type, count, value} and takes 12 bytes; four entries give 2 + 48 + 4 = 54
// bytes. TIFF wants the tags in ascending order, and the callers have to list them that way. The
// closing zero says that no further directory follows.
QByteArray ifd(const std::vector<std::array<std::uint32_t, 4>>& entries) {
    QByteArray d = le16(std::uint16_t(entries.size()));
    for (const auto& e : entries) {
        d += le16(std::uint16_t(e[0])) + le16(std::uint16_t(e[1])) + le32(e[2]);
        // Type 3 is a 16-bit value, which fills the first half of the four-byte field.
        d += e[1] == 3 ? le16(std::uint16_t(e[3])) + le16(0) : le32(e[3]);
    }
    return d + le32(0);
}

// Built once, on first use. The directories come after the data because they hold its offsets, and
// each offset is simply the size of the buffer just before a block is appended.
const RawFile& rawFile() {
    static const RawFile f = [] {
        RawFile r;
        // The zero is a placeholder for the offset of the first directory, which is known only at
        // the end.
        QByteArray b = QByteArray("II*\0", 4) + le32(0);
        const QByteArray thumb = jpegLike(24000, false, 't');
        const QByteArray preview = jpegLike(1800 * 1024, false, 'p');
        const QByteArray raw = jpegLike(23 * 1024 * 1024, true, 'r');
        const auto thumbAt = std::uint32_t(b.size());
        b += thumb;
        // The thumbnail starts at 8, so the raw data starts at 24008 and the preview behind it at
        // 24141256. Reading through the file to the preview would therefore cost over 24 MB
        // outside it.
        const auto rawAt = std::uint32_t(b.size());
        b += raw;
        r.previewAt = b.size();
        r.previewLength = preview.size();
        b += preview;
        const auto rawIfd = std::uint32_t(b.size());
        // Compression 7 (JPEG) is the same for the raw data and the preview. They differ in tag
        // 254, 0 for the full image and 1 for a reduced one, and in the frame marker inside the
        // data.
        b += ifd({{254, 4, 1, 0}, {259, 3, 1, 7}, {273, 4, 1, rawAt}, {279, 4, 1, std::uint32_t(raw.size())}});
        const auto previewIfd = std::uint32_t(b.size());
        b += ifd({{254, 4, 1, 1},
                  {259, 3, 1, 7},
                  {273, 4, 1, std::uint32_t(r.previewAt)},
                  {279, 4, 1, std::uint32_t(preview.size())}});
        const auto exif = std::uint32_t(b.size());
        b += ifd({{0x829A, 5, 1, 0}, {0x8827, 3, 1, 400}, {0x9003, 2, 20, 0}});
        const auto subs = std::uint32_t(b.size());
        // Two offsets do not fit the four-byte value field, so tag 330 points to this list
        // instead.
        b += le32(rawIfd) + le32(previewIfd);
        const auto ifd0 = std::uint32_t(b.size());
        b += ifd({{254, 4, 1, 1},
                  {271, 2, 4, 0x6E6F43},
                  {274, 3, 1, 6},
                  {330, 4, 2, subs},
                  {513, 4, 1, thumbAt},
                  {514, 4, 1, std::uint32_t(thumb.size())},
                  {0x8769, 4, 1, exif}});
        // Overwrites four bytes with four, so the offsets recorded above stay valid.
        b.replace(4, 4, le32(ifd0));
        r.bytes = b;
        return r;
    }();
    return f;
}

void rawPreview(benchmark::State& state) {
    // The first call builds the file, here rather than inside the timed loop.
    const RawFile& f = rawFile();
    MemoryRead inner(f.bytes);
    qint64 outside = 0, total = 0;
    bool ok = true;
    for (auto _ : state) {
        // A new counter for each iteration, so the reported bytes are those of a single
        // extraction.
        CountingRead counting(inner);
        const auto p = extractRawPreviewFrom(counting);
        // One failed iteration keeps this false for the rest of the run. Only the preview's length
        // is compared, not its contents.
        ok = ok && p && p->bytes.size() == f.previewLength;
        outside = counting.bytesOutside(f.previewAt, f.previewAt + f.previewLength);
        total = counting.bytesRead();
    }
    state.counters["file_MB"] = double(f.bytes.size()) / 1e6;
    state.counters["bytes_outside_jpeg"] = double(outside);
    state.counters["bytes_read"] = double(total);
    state.counters["found_preview"] = ok;
    rawOutside() = double(outside);
}

// Keeps the files-per-second figures of each run for the closing table.
class Recorder : public benchmark::ConsoleReporter {
public:
    // Stores both rates of every run that counts items, then passes all runs on for the usual
    // console output. Runs without items, such as the RAW preview, are left out of the table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it == run.counters.end() || run.real_accumulated_time <= 0) continue;
            // With 2000 items per CPU second over 3 CPU seconds, 6000 items were done; over 4
            // seconds of wall time that makes 1500 per second.
            const double items = it->second * run.cpu_accumulated_time;  // the counter is per CPU second
            rates()[run.benchmark_name()] = {it->second, items / run.real_accumulated_time};
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Has to run after the benchmarks, which fill rates() and rawOutside(). The targets are printed
// beside the figures and not enforced.
void printTable() {
    const Corpus& c = corpus();
    std::printf("\nDates taken over %d camera-like JPEGs (%d of ~128 KB, %d of ~2.3 MB), warm cache, files/s\n",
                int(c.all.size()), int(c.small.size()), int(c.large.size()));
    std::printf("  %-40s %12s %12s\n", "", "by CPU time", "by wall time");
    const Rate ours = rates()["ours/all"], floor = rates()["floor/all"];
    auto row = [](const std::string& label, const Rate& r) {
        std::printf("  %-40s %12.0f %12.0f\n", label.c_str(), r.cpu, r.wall);
    };
    auto ratio = [](const std::string& label, double cpu, double wall, const char* target) {
        std::printf("  %-40s %12.2f %12.2f   (target %s)\n", label.c_str(), cpu, wall, target);
    };
    row("readDateTaken, all files", ours);
    row("readDateTaken, ~128 KB files", rates()["ours/small"]);
    row("readDateTaken, ~2.3 MB files", rates()["ours/large"]);
    row("floor: open + read the first 64 KiB", floor);
    for (const auto& [name, rate] : peers()) row(name + " (timed by the script)", rate);
    // Above 1 means faster than the other side. The floor does less work, so its target lies below
    // 1.
    ratio("ours / floor", ours.cpu / floor.cpu, ours.wall / floor.wall, ">= 0.75");
    // Found only when --peer uses exactly these names; other peers show "-" as their target.
    const std::map<std::string, const char*> targets{{"exiv2", ">= 2.5"}, {"exiftool", ">= 50"}};
    for (const auto& [name, rate] : peers()) {
        const auto t = targets.find(name);
        ratio("ours / " + name, ours.cpu / rate.cpu, ours.wall / rate.wall, t == targets.end() ? "-" : t->second);
    }
    std::printf(
        "RAW preview of a %.1f MB TIFF-structured file: %.0f bytes read outside the chosen JPEG "
        "(target <= 65536)\n",
        double(rawFile().bytes.size()) / 1e6, rawOutside());
}

}  // namespace

// Either makes copies and exits, or takes out its own flags and hands the remaining arguments to
// the benchmark library.
int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--make") == 0)
        return makeCopies(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    QString dataDir;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) {
            dataDir = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc) {
            const std::string spec = argv[++i];
            // "exiv2=120:95" gives the name exiv2, 120 files per CPU second and 95 per wall
            // second; atof() stops at the colon. A spec lacking either separator is skipped.
            const auto eq = spec.find('='), colon = spec.find(':');
            if (eq != std::string::npos && colon != std::string::npos)
                peers()[spec.substr(0, eq)] = {std::atof(spec.c_str() + eq + 1), std::atof(spec.c_str() + colon + 1)};
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (dataDir.isEmpty() || !loadCorpus(dataDir)) {
        std::fprintf(stderr, "usage: date_bench --data DIR (with DIR/small and DIR/large) [--peer NAME=RATE]\n");
        return 2;
    }
    const Corpus& c = corpus();
    // printTable() looks the rates up by these names, so a rename has to be made in both places.
    benchmark::RegisterBenchmark("floor/small", floorRead, c.small)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/small", ours, c.small)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("floor/large", floorRead, c.large)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/large", ours, c.large)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("floor/all", floorRead, c.all)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ours/all", ours, c.all)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("correctness/all", checkCorrect)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("raw_preview/25MB", rawPreview)->Unit(benchmark::kMillisecond);
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    Recorder recorder;
    // Recorder takes the place of the default console reporter and, being derived from it, still
    // prints the normal output.
    benchmark::RunSpecifiedBenchmarks(&recorder);
    printTable();
    return 0;
}
