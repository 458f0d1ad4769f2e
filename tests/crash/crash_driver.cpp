// A stand-in for the program at one of its crash points. It opens one of the
// program's stores the way the program does, reports what it finds there and
// whether the store passes its own check, then performs that store's real
// writes one after another, printing each as soon as the write has returned,
// until it is killed:
//
//   tvl_crash_driver POINT DATA [ROOT]
//
// POINT is music, rotation, resume, thumbnail or scan. DATA is the store's
// folder (the app-data or cache folder); ROOT is the folder the scan walks.
//
// Every point but scan numbers its writes: write N leaves the store holding
// state N. It prints "state S" (the newest write the store holds, 0 for
// none), "check ok" or "check <what is wrong>", then "ack N" after write N,
// continuing from S + 1. The thumbnail point also prints "strays N", the
// files in the cache that are not thumbnails.
//
// The scan prints "index R rows N pending P check C" for every index file
// index-R.db it finds, then scans ROOT into the newest of them (completing
// it), printing "ack R FOUND" each time a batch is committed and "done R"
// when its date pass is over, and goes on with index-(R+1).db.
//
// Owner thread: main (a program of one thread).

#include "src/music/music_session.h"
#include "src/music/snapshot_json.h"
#include "src/folder_scanner.h"
#include "src/platform/key_value_store.h"
#include "src/sqlite/sql_connection.h"
#include "src/thumbnails/thumbnail_cache.h"
#include "src/viewer/resume_store.h"
#include "src/viewer/view_rotation_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

namespace tovalin {
namespace {

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    // Unbuffered on purpose: a line printed is a write acknowledged, and a
    // kill must not take it back.
    std::fflush(stdout);
}

// What a point provides: the newest state its store holds with the store's
// own check, and write N.
struct Point {
    std::function<qint64(QString& problem)> open;
    std::function<void(qint64 n)> write;
};

int runNumbered(const Point& point) {
    QString problem;
    const qint64 state = point.open(problem);
    say(QStringLiteral("state %1").arg(state));
    say(QStringLiteral("check %1").arg(problem.isEmpty() ? QStringLiteral("ok") : problem));
    for (qint64 n = state + 1;; ++n) {
        point.write(n);
        say(QStringLiteral("ack %1").arg(n));
    }
}

// Anything in the store's folder but its own files: a store set aside as
// broken ("NAME.broken-..."), or a temporary that a killed write left and the
// next start did not clean up.
QString foreignFilesIn(const QString& folder, const QStringList& own) {
    QStringList foreign;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!own.contains(name)) foreign.append(name);
    return foreign.isEmpty() ? QString() : QStringLiteral("foreign files: ") + foreign.join(QLatin1Char(' '));
}

// The music state as the session writes it: the queue snapshot under its key
// after every change, in the settings file that also holds the rest of the
// user's settings. The position counts the writes (tenths of a second).
Point musicPoint(const QString& data) {
    auto store = std::shared_ptr<KeyValueStore>(openSettingsStore(data));
    const QString folders = QStringLiteral("tvlp.music.folders");
    const QStringList kFolders{QStringLiteral("/music/a"), QStringLiteral("/music/b")};
    return Point{
        [=](QString& problem) -> qint64 {
            // A store of its own parses the file afresh: the check is on what
            // is on disk, not on what this process cached.
            QSettings ini(QDir(data).filePath(settingsFileName()), QSettings::IniFormat);
            if (ini.status() != QSettings::NoError) problem = QStringLiteral("settings file does not parse");
            // The lock QSettings takes around a write may outlive a kill; the
            // next write finds its owner gone and takes it over.
            if (problem.isEmpty())
                problem = foreignFilesIn(data, {settingsFileName(), settingsFileName() + QStringLiteral(".lock")});
            const std::optional<QString> text = store->getString(QString::fromLatin1(MusicSession::kStateKey));
            if (!text) {
                if (!store->getStringList(folders)) store->setStringList(folders, kFolders);
                return 0;
            }
            if (store->getStringList(folders) != kFolders) problem = QStringLiteral("the music folders were lost");
            const std::optional<QueueSnapshot> snapshot = snapshotFromJson(*text);
            if (!snapshot) {
                problem = QStringLiteral("music state does not read back");
                return -1;
            }
            return qRound64(snapshot->position * 10);
        },
        [=](qint64 n) {
            QueueSnapshot snapshot;
            for (int i = 0; i < 50; ++i) snapshot.queue.append(QStringLiteral("track-%1").arg(i));
            snapshot.index = int(n % 50);
            snapshot.trackId = snapshot.queue.at(snapshot.index);
            snapshot.position = double(n) / 10;
            snapshot.shuffle = n % 2 == 0;
            store->setString(QString::fromLatin1(MusicSession::kStateKey), snapshotToJson(snapshot));
        },
    };
}

// Write N gives photo-N a turn; the store holds N photos after it.
Point rotationPoint(const QString& data) {
    auto store = std::make_shared<ViewRotationStore>(data);
    const auto photo = [](qint64 n) { return QStringLiteral("/photos/photo-%1.jpg").arg(n); };
    return Point{
        [=](QString& problem) -> qint64 {
            problem = foreignFilesIn(data, {ViewRotationStore::fileName()});
            const qint64 count = store->count();
            for (qint64 n = 1; n <= count && problem.isEmpty(); ++n)
                if (store->quarterTurns(photo(n), 1000, 2000) != 1 + n % 3)
                    problem = QStringLiteral("turn of photo %1 lost").arg(n);
            return count;
        },
        [=](qint64 n) { store->setQuarterTurns(photo(n), 1000, 2000, int(1 + n % 3)); },
    };
}

// Write N leaves photo-N as the last item shown in folder N % 7.
Point resumePoint(const QString& data) {
    auto store = std::make_shared<ResumeStore>(data);
    return Point{
        [=](QString& problem) -> qint64 {
            problem = foreignFilesIn(data, {ResumeStore::fileName()});
            qint64 newest = 0;
            for (int f = 0; f < 7; ++f) {
                const std::optional<QString> shown = store->lastShown(QStringLiteral("folder-%1").arg(f));
                if (!shown) continue;
                bool ok = false;
                const qint64 n = shown->section(QLatin1Char('-'), -1).toLongLong(&ok);
                if (!ok || n % 7 != f) problem = QStringLiteral("folder %1 resumes at %2").arg(f).arg(*shown);
                newest = std::max(newest, n);
            }
            return newest;
        },
        [=](qint64 n) { store->setLastShown(QStringLiteral("folder-%1").arg(n % 7), QStringLiteral("photo-%1").arg(n)); },
    };
}

// Write N stores the thumbnail of photo N % 5 stamped with modification
// time N; a noisy picture makes each write take a while.
Point thumbnailPoint(const QString& data) {
    const ThumbnailCache cache(data);
    const auto photo = [](qint64 n) { return QStringLiteral("/photos/photo-%1.jpg").arg(n % 5); };
    return Point{
        [=](QString& problem) -> qint64 {
            static const QRegularExpression kOurs(QStringLiteral("^[0-9a-f]{32}\\.png$"));
            QStringList strays;
            QDirIterator it(data, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QFileInfo file(it.next());
                if (!kOurs.match(file.fileName()).hasMatch()) {
                    strays.append(file.fileName());
                    continue;
                }
                QImageReader reader(file.filePath(), "png");
                const QImage image = reader.read();
                if (image.isNull() || image.width() != 256)
                    problem = QStringLiteral("thumbnail %1 is not whole: %2").arg(file.fileName(), reader.errorString());
            }
            // The thumbnails are written to an unnamed file that gets its
            // name just before the rename: only a kill between the two
            // leaves a temporary, which is never in the way of a later write.
            say(QStringLiteral("strays %1").arg(strays.size()));
            qint64 newest = 0;
            for (int p = 0; p < 5; ++p) {
                const QImage image(cache.thumbnailPath(photo(p), ThumbSize::large), "png");
                if (!image.isNull()) newest = std::max(newest, image.text(QStringLiteral("Thumb::MTime")).toLongLong());
            }
            return newest;
        },
        [=](qint64 n) {
            QImage image(256, 256, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x) line[x] = QRandomGenerator::global()->generate();
            }
            if (!cache.store(photo(n), n, 1000, ThumbSize::large, image)) say(QStringLiteral("write failed"));
        },
    };
}

int runScanPoint(const QString& data, const QString& root) {
    static const QRegularExpression kIndex(QStringLiteral("^index-(\\d+)\\.db$"));
    int round = 1;
    for (const QString& name : QDir(data).entryList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch m = kIndex.match(name);
        if (!m.hasMatch()) continue;
        const int r = m.captured(1).toInt();
        round = std::max(round, r);
        auto conn = SqlConnection::open(QDir(data).filePath(name));
        QString check = QStringLiteral("ok");
        qint64 rows = -1, pending = -1;
        if (!conn) {
            check = QStringLiteral("does-not-open");
        } else {
            {
                auto st = conn->prepare(QStringLiteral("PRAGMA integrity_check"));
                if (!st || st->step() != SQLITE_ROW || st->text(0) != QLatin1String("ok"))
                    check = QStringLiteral("integrity-check-failed");
            }
            const auto count = [&](const char* sql) -> qint64 {
                auto n = conn->queryInt(sql);
                return n ? *n : -1;
            };
            rows = count("SELECT COUNT(*) FROM items");
            pending = count("SELECT COUNT(*) FROM items WHERE meta_done=0");
        }
        say(QStringLiteral("index %1 rows %2 pending %3 check %4").arg(r).arg(rows).arg(pending).arg(check));
    }
    for (;; ++round) {
        const std::atomic<bool> stop{false};
        auto stats = tovalin::runScan(
            QDir(data).filePath(QStringLiteral("index-%1.db").arg(round)), root,
            [round](const QVariantMap& e) {
                const QString type = e.value(QStringLiteral("type")).toString();
                if (type == QLatin1String("progress"))
                    say(QStringLiteral("ack %1 %2").arg(round).arg(e.value(QStringLiteral("found")).toInt()));
                else if (type == QLatin1String("metaDone"))
                    say(QStringLiteral("done %1").arg(round));
            },
            stop);
        if (!stats) {
            say(QStringLiteral("scan failed: ") + stats.error().message);
            return 1;
        }
    }
}

}  // namespace
}  // namespace tovalin

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: tvl_crash_driver music|rotation|resume|thumbnail|scan DATA [ROOT]\n", stderr);
        return 2;
    }
    const QString& point = args.at(1);
    const QString& data = args.at(2);
    using namespace tovalin;
    if (point == QLatin1String("scan") && args.size() > 3) return runScanPoint(data, args.at(3));
    if (point == QLatin1String("music")) return runNumbered(musicPoint(data));
    if (point == QLatin1String("rotation")) return runNumbered(rotationPoint(data));
    if (point == QLatin1String("resume")) return runNumbered(resumePoint(data));
    if (point == QLatin1String("thumbnail")) return runNumbered(thumbnailPoint(data));
    std::fprintf(stderr, "unknown point %s\n", qPrintable(point));
    return 2;
}
