// The information overlay's texts and rows.
#include "src/viewer/info_overlay.h"
#include "src/viewer/media_info.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(MediaInfoTexts, RationalsReadAsPeopleWriteThem) {
    const struct {
        const char* trap;
        // A function pointer lets the three formatters share one table; each is called with n and
        // d as stored.
        QString (*text)(quint32, quint32);
        quint32 n, d;
        // Exposures under a second are reduced to one over a whole number, 10/600 becoming 1/60.
        // From one second on they are written as decimals, 15/10 becoming 1.5.
        const char* want;
    } cases[] = {
        {"a short exposure", exposureText, 1, 250, "1/250 s"},
        {"a short exposure stored unreduced", exposureText, 10, 600, "1/60 s"},
        {"a long exposure", exposureText, 30, 1, "30 s"},
        {"a second and a half", exposureText, 15, 10, "1.5 s"},
        {"a zero denominator", exposureText, 1, 0, ""},
        {"a zero exposure", exposureText, 0, 100, ""},
        {"an aperture", fNumberText, 28, 10, "f/2.8"},
        {"a whole aperture", fNumberText, 8, 1, "f/8"},
        {"an aperture without denominator", fNumberText, 8, 0, ""},
        {"a focal length", focalLengthText, 1350, 10, "135 mm"},
        {"a fractional focal length", focalLengthText, 43, 10, "4.3 mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trap);
        EXPECT_EQ(c.text(c.n, c.d), QString::fromLatin1(c.want));
    }
}

TEST(InfoRows, ShowWhatIsKnownAndLeaveOutWhatCouldNotBeRead) {
    const MediaItem item{7, "/f/a.jpg", "a.jpg", "trip/day1", "jpg", 2500000};
    // The position is counted from zero, so 2 is shown as 3. Without a MediaInfo the rows come
    // from the item alone, and 2500000 bytes read as 2.5 MB in decimal units.
    const InfoRows early = infoRows(item, 2, 10, std::nullopt);
    EXPECT_EQ(early, (InfoRows{{"File", "a.jpg"}, {"Position", "3 / 10"}, {"Folder", "trip/day1"}, {"File size", "2.5 MB"}}));

    MediaInfo info;
    info.readable = true;
    info.fileSize = 2500000;
    info.pixelSize = QSize(4000, 3000);
    info.make = "NIKON CORPORATION";
    info.model = "NIKON D70";
    info.iso = "ISO 200";
    const InfoRows full = infoRows(item, 2, 10, info);
    // A row that is not there gives an empty string, which is how the checks below tell that it
    // was left out.
    const auto value = [&full](const char* name) {
        for (const auto& [n, v] : full)
            if (n == QLatin1String(name)) return v;
        return QString();
    };
    EXPECT_EQ(value("Pixels"), QStringLiteral("4000 \u00d7 3000"));
    EXPECT_EQ(value("Camera"), QStringLiteral("NIKON D70")) << "the make is not said twice";
    // The row's name already says ISO, so the prefix is taken off the value.
    EXPECT_EQ(value("ISO"), QStringLiteral("200"));
    EXPECT_TRUE(value("Lens").isEmpty());
    EXPECT_TRUE(value("Exposure").isEmpty());
    EXPECT_TRUE(value("Taken").isEmpty()) << "no date read, no date row";

    // This model does not repeat its make, so the two are joined in one row.
    info.make = "Canon";
    info.model = "PowerShot";
    // Stays false when the row is missing, so the check catches that as well as a wrong text.
    bool found = false;
    for (const auto& [n, v] : infoRows(item, 0, 1, info))
        if (n == QLatin1String("Camera")) found = v == QStringLiteral("Canon PowerShot");
    EXPECT_TRUE(found);

    // Unlike nullopt, which means not read yet, a default MediaInfo stands for a read that failed,
    // and that adds a note.
    MediaInfo gone;
    EXPECT_TRUE(infoRows(item, 0, 1, gone).contains({"Note", "The file can't be read now."}));
}

}  // namespace
}  // namespace tovalin
