// Volume levelling heard through real libmpv: the sound is written to a file
// (audio output "pcm") and its level compared with levelling off.

#include "src/music/levelling.h"
#include "src/music/mpv_audio_backend.h"

#include "src/platform/scheduler.h"
#include "support/media_maker.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace tovalin {
namespace {

// The RMS level in dB full scale of a 16-bit WAV's samples, past its first
// tenth (where the output may still be starting).
std::optional<double> levelDb(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    const qsizetype data = bytes.indexOf("data");
    if (data < 0) return std::nullopt;
    // Skips the four letters of the chunk name and its four-byte length. The samples are then
    // taken to run to the end of the file, whatever that length says.
    const qsizetype start = data + 8;
    const qsizetype count = (bytes.size() - start) / 2;
    // Too little sound to measure counts as no result, which also keeps the division below away
    // from n = 0.
    if (count < 1000) return std::nullopt;
    double sum = 0;
    qsizetype n = 0;
    for (qsizetype i = count / 10; i < count; ++i) {
        // Scales to -1 up to just under 1, so a steady 16384 counts as 0.5 and comes out at about
        // -6 dB.
        const double s = qFromLittleEndian<qint16>(bytes.constData() + start + 2 * i) / 32768.0;
        sum += s * s;
        ++n;
    }
    // Ten times the log of the mean square equals twenty times the log of the RMS. The small
    // addend turns pure silence into -120 dB instead of minus infinity.
    return 10.0 * std::log10(sum / double(n) + 1e-12);
}

class LevellingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the media";
        ASSERT_TRUE(_dir.isValid());
    }

    MusicTrack make(const QString& name, const QStringList& tags) {
        QStringList args{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
        for (const QString& t : tags) args << QStringLiteral("-metadata") << t;
        const auto path = test::ffmpeg(_dir.path(), name, args);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. After a failure the track has an empty path.
        EXPECT_TRUE(path);
        MusicTrack t;
        t.id = t.path = path.value_or(QString());
        return t;
    }

    // Plays `track` to its end with `levelling` and gives the output's level.
    std::optional<double> played(const MusicTrack& track, Levelling levelling) {
        // Each run writes its own file, so a level can never come from an earlier run's output.
        const QString out = _dir.filePath(QStringLiteral("out-%1.wav").arg(++_runs));
        // Declared outside the block so that it outlives the backend whose callback refers to it.
        bool ended = false;
        {
            // The block destroys the backend before levelDb() opens the file, so the player is no
            // longer writing to it. The s16 format matches the 16-bit samples that levelDb()
            // reads.
            MpvAudioBackend backend(_clock, {{QStringLiteral("ao"), QStringLiteral("pcm")},
                                             {QStringLiteral("ao-pcm-file"), out},
                                             {QStringLiteral("audio-format"), QStringLiteral("s16")}});
            backend.setLevelling(levelling);
            // Set before play() so that the end of this one-second sound cannot be missed.
            backend.onEnded = [&ended] { ended = true; };
            auto loaded = backend.load(track);
            if (!test::waitUntil([&] { return loaded.isFinished(); })) return std::nullopt;
            (void)backend.play();
            if (!test::waitUntil([&] { return ended; }, 10000)) return std::nullopt;
        }
        return levelDb(out);
    }

    QTemporaryDir _dir;
    FakeScheduler _clock;
    int _runs = 0;
};

TEST_F(LevellingTest, GainFollowsTheSettingAndUntaggedFilesGetTheFallback) {
    const MusicTrack tagged = make(QStringLiteral("tagged.flac"),
                                   {"REPLAYGAIN_TRACK_GAIN=-12.00 dB", "REPLAYGAIN_TRACK_PEAK=0.125",
                                    "REPLAYGAIN_ALBUM_GAIN=-3.00 dB", "REPLAYGAIN_ALBUM_PEAK=0.125"});
    const MusicTrack untagged = make(QStringLiteral("untagged.flac"), {});
    // Both files hold the same generated tone, so the difference from this level is the applied
    // gain alone. If the reference measures -21 dB, track gain has to give about -33 dB.
    const auto reference = played(untagged, Levelling::off);
    ASSERT_TRUE(reference);
    const struct {
        const char* name;
        const MusicTrack& track;
        Levelling levelling;
        double gainDb;
    } cases[] = {
        {"off ignores the tags", tagged, Levelling::off, 0.0},
        {"track gain", tagged, Levelling::track, -12.0},
        {"album gain", tagged, Levelling::album, -3.0},
        {"untagged file: the fallback", untagged, Levelling::track, kLevellingFallbackDb},
        {"untagged file, album: the fallback", untagged, Levelling::album, kLevellingFallbackDb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto level = played(c.track, c.levelling);
        // Stops the whole test when a run gives no level, before the empty optional would be read.
        ASSERT_TRUE(level);
        // Half a decibel of tolerance is far less than the 9 dB between the track and album gains,
        // so one cannot pass for the other.
        EXPECT_NEAR(*level - *reference, c.gainDb, 0.5);
    }
}

TEST(LevellingText, StoredFormsRoundTripAndOthersAreRefused) {
    for (const Levelling l : {Levelling::off, Levelling::track, Levelling::album})
        EXPECT_EQ(levellingFromText(levellingText(l)), l);
    // Matching is exact: neither a capital letter nor a trailing space is forgiven, and empty text
    // is refused rather than read as off.
    for (const char* bad : {"", "Track", "on", "album "}) EXPECT_FALSE(levellingFromText(QString::fromLatin1(bad))) << bad;
}

}  // namespace
}  // namespace tovalin
