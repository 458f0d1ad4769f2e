#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace tovalin::test {

// What exiftool (a test oracle only) says each file was taken, in
// milliseconds. One exiftool run for all files; empty when exiftool is
// missing or fails.
struct OracleDate {
    // EXIF dates read as UTC: the first of ExifIFD DateTimeOriginal, ExifIFD
    // CreateDate (DateTimeDigitized) and IFD0 ModifyDate (DateTime) that
    // exiftool can read as a date.
    std::optional<qint64> exifMs;
    // The movie header's CreateDate; its 0, which exiftool prints as
    // 1904-01-01, means "not set".
    std::optional<qint64> movieMs;
    QStringList rawTexts;  // the tag texts as exiftool printed them, for messages
};
std::map<QString, OracleDate> exiftoolDates(const QStringList& files);

// Writes tags with one exiftool run: each job is a file and the arguments
// for it (chained with -execute). False on failure.
struct ExiftoolJob {
    QString file;
    QStringList args;
};
bool exiftoolWrite(const std::vector<ExiftoolJob>& jobs);

}  // namespace tovalin::test
