/*
 * Runs exiftool as a child process, either to read dates or to write tags. Both entry points build
 * a single argument list and pass it to one shared helper, so a whole batch costs one process
 * start. For reading, the JSON reply is parsed into a map keyed by file path, with Unix seconds
 * turned into milliseconds.
 */
#include "exiftool_oracle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

namespace tovalin::test {

namespace {

const char* const kExifKeys[] = {"ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate", "IFD0:ModifyDate"};
constexpr qint64 kMovieEpoch = -2082844800;  // 1904-01-01 in Unix seconds

QByteArray run(const QStringList& args, bool* ok) {
    QProcess p;
    // EXIF dates carry no zone, so TZ pins their conversion to seconds to UTC, whatever the
    // machine's own zone is.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TZ", "UTC");
    p.setProcessEnvironment(env);
    p.start("exiftool", args);
    *ok = p.waitForStarted(10000) && p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit;
    return p.readAllStandardOutput();
}

}  // namespace

std::map<QString, OracleDate> exiftoolDates(const QStringList& files) {
    std::map<QString, OracleDate> out;
    if (files.isEmpty()) return out;
    QStringList args{"-j", "-G1", "-d", "%s", "-api", "QuickTimeUTC=1", "-q", "-q"};
    for (const char* key : kExifKeys) args << QStringLiteral("-%1").arg(key);
    args << "-QuickTime:CreateDate"
         << "--";
    args += files;
    bool ok = false;
    const QByteArray json = run(args, &ok);
    if (!ok) return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
        const QJsonObject o = v.toObject();
        OracleDate d;
        // A date exiftool could read comes back as a number; anything else
        // is the text it could not make sense of.
        for (const char* key : kExifKeys) {
            const QJsonValue value = o.value(key);
            if (value.isUndefined()) continue;
            d.rawTexts << QString(key) + "=" + value.toVariant().toString();
            // The first numeric value in key order wins: with unreadable text in DateTimeOriginal
            // and 1015218367 in CreateDate, exifMs becomes 1015218367000.
            if (!d.exifMs && value.isDouble()) d.exifMs = qint64(value.toDouble()) * 1000;
        }
        const QJsonValue movie = o.value("QuickTime:CreateDate");
        if (!movie.isUndefined()) d.rawTexts << "QuickTime:CreateDate=" + movie.toVariant().toString();
        if (movie.isDouble() && qint64(movie.toDouble()) != kMovieEpoch) d.movieMs = qint64(movie.toDouble()) * 1000;
        out[o.value("SourceFile").toString()] = d;
    }
    return out;
}

bool exiftoolWrite(const std::vector<ExiftoolJob>& jobs) {
    QStringList args;
    for (const ExiftoolJob& job : jobs) {
        // The separator goes only between jobs, and the options are repeated for each because
        // -execute starts a fresh command.
        if (!args.isEmpty()) args << "-execute";
        args << "-q"
             << "-q"
             << "-overwrite_original" << job.args << job.file;
    }
    bool ok = false;
    run(args, &ok);
    return ok;
}

}  // namespace tovalin::test
