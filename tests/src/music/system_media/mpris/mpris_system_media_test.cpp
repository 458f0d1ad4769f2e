/*
 * Checks the MPRIS side of the player from outside the program: each MprisTest case starts its own
 * dbus-daemon, puts one or more MprisSystemMedia objects on it and runs playerctl, dbus-send and
 * dbus-monitor as child processes. State goes out through update() and is read back as client
 * output, while client calls come in through the handlers of a FakePlayer, which records them. The
 * clients need answers from this same process, so waits go through test::waitUntil instead of
 * blocking. One case replaces the fake with a full MusicSession, and the last, outside the
 * fixture, covers a bus that cannot be reached.
 */
#include "src/music/system_media/mpris/mpris_system_media.h"

#include "src/music/mpv_audio_backend.h"
#include "src/music/music_session.h"
#include "src/music/queue_controller.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"
#include "support/media_maker.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

#include <vector>

namespace tovalin {
namespace {

using namespace std::chrono_literals;
using std::chrono::seconds;

// What the media controls asked of the player.
struct FakePlayer {
    // Grows in step with fromHardwareKey: one entry in each per onCommand call, so equal indexes
    // describe the same call.
    std::vector<MediaCommand> commands;
    std::vector<bool> fromHardwareKey;
    std::vector<Duration> seeksTo;
    std::vector<Duration> seeksBy;
    Duration position{0};
    double volume = 0.9;

    SystemMediaHandlers handlers() {
        SystemMediaHandlers h;
        h.onCommand = [this](MediaCommand c, std::optional<Duration> seekTo, bool hardware) {
            // Seeks have handlers of their own, so a command that carries a seek target fails the
            // test.
            EXPECT_FALSE(seekTo.has_value());
            commands.push_back(c);
            fromHardwareKey.push_back(hardware);
        };
        h.seekTo = [this](Duration d) {
            seeksTo.push_back(d);
            // Moving the fake's position makes the next read and the next relative seek start from
            // the new place: seekTo(30 s) and then seekBy(10 s) leave it at 40 s.
            position = d;
        };
        h.seekBy = [this](Duration d) {
            seeksBy.push_back(d);
            position += d;
        };
        // Read at the moment of the call, so a test can set position directly and have a client
        // see it without another update().
        h.position = [this] { return position; };
        h.volume = [this] { return volume; };
        h.setVolume = [this](double v) { volume = v; };
        return h;
    }
};

// A state with a track loaded. The duration is fixed at 200 s, which MPRIS expresses in
// microseconds, hence the 200000000 in the tests. With isPlaying false the same track reads as
// Paused; Stopped takes a state without a track.
SystemMediaState playing(const QString& title, Duration position, bool isPlaying = true) {
    SystemMediaState s;
    s.nowPlaying.title = title;
    s.nowPlaying.album = QStringLiteral("Album");
    s.nowPlaying.artUri = QStringLiteral("file:///covers/cover-1.jpg");
    s.nowPlaying.playing = isPlaying;
    s.position = position;
    s.duration = seconds(200);
    s.hasTrack = true;
    return s;
}

// The code stays -1 and the output empty when a program does not start or has to be killed for
// running too long.
struct Ran {
    int code = -1;
    QString out;
};

// A private session bus for one test, with the real clients talking to it.
// The clients run while this process keeps its event loop turning, since
// they call back into the player that lives here.
class MprisTest : public ::testing::Test {
protected:
    // A missing program skips the test here, before anything is started. googletest still calls
    // TearDown() after a skip or a failed assertion in SetUp(), so TearDown() has to cope with
    // processes that never ran.
    void SetUp() override {
        for (const char* program : {"dbus-daemon", "playerctl", "dbus-monitor", "dbus-send"}) {
            if (!test::haveProgram(QString::fromLatin1(program))) GTEST_SKIP() << program << " is not installed";
        }
        // With --nofork the daemon stays a direct child, so TearDown() can end it through this
        // QProcess. With --print-address=1 it writes its address to standard output, where the
        // lines below read it.
        _daemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(_daemon.waitForStarted());
        ASSERT_TRUE(test::waitUntil([&] { return _daemon.canReadLine(); }, 10000));
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        ASSERT_FALSE(_address.isEmpty());
        _env = QProcessEnvironment::systemEnvironment();
        // Handed to each client by run() and monitor(), so that they talk to the private bus and
        // not to the desktop session's own.
        _env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    }

    // Works from the outside in: the monitor, the players, their connections and the daemon last,
    // since the others depend on it.
    void TearDown() override {
        if (_monitor.state() != QProcess::NotRunning) {
            _monitor.kill();
            _monitor.waitForFinished(3000);
        }
        _media.clear();  // leaves the bus before it goes
        // Qt keeps a named connection open in its own registry until it is disconnected by name,
        // even when no QDBusConnection object refers to it, which is why connect() notes the
        // names.
        for (const QString& name : _connections) QDBusConnection::disconnectFromBus(name);
        if (_daemon.state() != QProcess::NotRunning) {
            // The daemon gets three seconds to end by itself before it is killed, and the last
            // wait collects it after a kill.
            _daemon.terminate();
            if (!_daemon.waitForFinished(3000)) _daemon.kill();
            _daemon.waitForFinished(3000);
        }
    }

    // Each call opens a separate connection. Qt returns the existing connection when a name is
    // reused, so the UUID is what lets two players in one process appear on the bus as two
    // clients.
    QDBusConnection connect() {
        const QString name = QStringLiteral("tvl-mpris-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        _connections << name;
        return QDBusConnection::connectToBus(_address, name);
    }

    // The fixture takes ownership and the caller gets a reference. Moving the unique_ptr into
    // _media, or growing that vector later, moves only pointers, so the reference holds until
    // TearDown() clears the vector.
    MprisSystemMedia& startPlayer(FakePlayer& player) {
        SystemMedia::Start started = MprisSystemMedia::start(player.handlers(), _scheduler, connect());
        EXPECT_TRUE(started.error.isEmpty()) << started.error.toStdString();
        auto* media = dynamic_cast<MprisSystemMedia*>(started.media.get());
        EXPECT_NE(media, nullptr);
        _media.push_back(std::move(started.media));
        return *media;
    }

    // Runs a client to its end and returns its trimmed output, so that tests can compare without a
    // trailing newline. A program that cannot start gives an empty result without a failure of its
    // own; one still running after 15 s is killed and fails the test.
    Ran run(const QString& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(_env);
        p.start(program, args);
        if (!p.waitForStarted()) return {};
        // A plain waitForFinished() would deadlock here: the client waits for a D-Bus reply that
        // only this process's event loop can deliver.
        if (!test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 15000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << program.toStdString() << " did not finish";
            return {};
        }
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    }

    // Gives only the output, not the exit code, so an error that playerctl prints to standard
    // error looks like an empty answer.
    QString playerctl(const QStringList& args) {
        return run(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=tovalin")} + args).out;
    }

    // Properties.Get through dbus-send, whose reply shows the D-Bus types.
    QString property(const QString& interface, const QString& name, const QString& busName) {
        // The reply carries type names and quotes, such as int64 200000000 or "tovalin" in
        // quotation marks, so the tests search it for those forms rather than compare the whole
        // text.
        return run(QStringLiteral("dbus-send"),
                   {QStringLiteral("--bus=") + _address, QStringLiteral("--print-reply"), QStringLiteral("--dest=") + busName,
                    MprisSystemMedia::kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                    QStringLiteral("string:") + interface, QStringLiteral("string:") + name})
            .out;
    }

    // Watches the player's signals from here on.
    void monitor() {
        // dbus-monitor shows a signal that matches either rule, so Seeked and PropertiesChanged
        // arrive in one stream, in the order the player sent them.
        _monitor.setProcessEnvironment(_env);
        _monitor.start(QStringLiteral("dbus-monitor"),
                       {QStringLiteral("--address"), _address, QStringLiteral("type='signal',member='Seeked'"),
                        QStringLiteral("type='signal',member='PropertiesChanged'")});
        ASSERT_TRUE(_monitor.waitForStarted());
        // It reports its own NameLost once it is listening.
        ASSERT_TRUE(seen(QStringLiteral("member=NameLost")));
    }

    // Collects the output in _monitored, which is not cleared between calls, so text from an
    // earlier signal matches at once. Checks that something was not sent look only at what has
    // been collected; they belong after seen() has found a later signal, by which time an earlier
    // one would have been read too.
    bool seen(const QString& text) {
        return test::waitUntil([&] {
            _monitored += QString::fromUtf8(_monitor.readAllStandardOutput());
            return _monitored.contains(text);
        }, 10000);
    }

    // Simulated time, moved on only by advance(). The tests set by it how much playback time seems
    // to pass between two pushes, however long the clients take.
    FakeScheduler _scheduler;
    QProcess _daemon;
    QProcess _monitor;
    QString _monitored;
    QString _address;
    QProcessEnvironment _env;
    QStringList _connections;
    std::vector<std::unique_ptr<SystemMedia>> _media;
};

TEST_F(MprisTest, PlayerctlSeesStatusAndMetadata) {
    FakePlayer player;
    MprisSystemMedia& media = startPlayer(player);
    EXPECT_EQ(media.busName(), QStringLiteral("org.mpris.MediaPlayer2.tovalin"));
    // Before the first update() the player is already on the bus, and reports Stopped.
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    media.update(playing(QStringLiteral("Song"), seconds(5)));
    EXPECT_EQ(run(QStringLiteral("playerctl"), {QStringLiteral("--list-all")}).out, QStringLiteral("tovalin"));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                         QStringLiteral("{{xesam:title}}|{{xesam:album}}|{{mpris:artUrl}}|{{mpris:length}}")}),
              QStringLiteral("Song|Album|file:///covers/cover-1.jpg|200000000"));
    // playerctl prints bare values, so the D-Bus types are checked on the raw reply: the track id
    // has to be an object path and the length a 64-bit integer.
    const QString metadata = property(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"),
                                      media.busName());
    EXPECT_TRUE(metadata.contains(QStringLiteral("object path \"/org/tovalin/track/"))) << metadata.toStdString();
    EXPECT_TRUE(metadata.contains(QStringLiteral("int64 200000000"))) << metadata.toStdString();
    // The last push said 5 s. Reading about 42 shows that the position comes from the handler and
    // not from the pushed state.
    player.position = seconds(42);
    // playerctl carries the position forward by the time its call took.
    EXPECT_NEAR(playerctl({QStringLiteral("position")}).toDouble(), 42.0, 0.5);

    media.update(playing(QStringLiteral("Song"), seconds(6), false));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));

    EXPECT_TRUE(property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity"), media.busName())
                    .contains(QStringLiteral("\"Tovalin Player\"")));
    EXPECT_TRUE(property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("DesktopEntry"), media.busName())
                    .contains(QStringLiteral("\"tovalin\"")));
}

TEST_F(MprisTest, TagsReachTheMetadataAndUntaggedTracksLeaveThemOut) {
    FakePlayer player;
    MprisSystemMedia& media = startPlayer(player);
    SystemMediaState tagged = playing(QStringLiteral("Song"), seconds(5));
    tagged.nowPlaying.artist = QStringLiteral("Zoë");
    tagged.nowPlaying.albumArtist = QStringLiteral("Various");
    tagged.nowPlaying.trackNumber = 3;
    tagged.nowPlaying.discNumber = 2;
    media.update(tagged);
    const QString format = QStringLiteral(
        "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{xesam:albumArtist}}|{{xesam:trackNumber}}|"
        "{{xesam:discNumber}}");
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"), format}),
              QStringLiteral("Song|Zoë|Album|Various|3|2"));

    // Another track, the same title and album but no tags: the tag keys go.
    media.update(playing(QStringLiteral("Song"), seconds(0)));
    // Read raw because playerctl prints an absent key and an empty value alike, and here the keys
    // themselves have to be gone.
    const QString metadata = property(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"),
                                      media.busName());
    for (const char* key : {"xesam:artist", "xesam:albumArtist", "xesam:trackNumber", "xesam:discNumber"})
        EXPECT_FALSE(metadata.contains(QLatin1String(key))) << key << " in " << metadata.toStdString();
}

// The pushed state stays at playing throughout, since the fake records commands without acting on
// them. That is why play-pause arrives as pause, and why play is expected to come through even
// though the state already says playing.
TEST_F(MprisTest, ButtonsBecomeMediaCommands) {
    FakePlayer player;
    MprisSystemMedia& media = startPlayer(player);
    media.update(playing(QStringLiteral("Song"), seconds(5)));
    for (const char* verb : {"next", "previous", "play-pause", "stop", "play", "pause"}) playerctl({QLatin1String(verb)});
    const std::vector<MediaCommand> expected = {MediaCommand::next, MediaCommand::previous, MediaCommand::pause,
                                                MediaCommand::stop, MediaCommand::play, MediaCommand::pause};
    EXPECT_EQ(player.commands, expected);
    EXPECT_EQ(player.fromHardwareKey, std::vector<bool>(expected.size(), true));

    // 0.25 has an exact binary form, so it survives the trip through the bus unchanged; playerctl
    // prints it back with six decimals.
    playerctl({QStringLiteral("volume"), QStringLiteral("0.25")});
    EXPECT_DOUBLE_EQ(player.volume, 0.25);
    EXPECT_EQ(playerctl({QStringLiteral("volume")}), QStringLiteral("0.250000"));
}

TEST_F(MprisTest, SeeksAreForwardedAndAnnounced) {
    FakePlayer player;
    MprisSystemMedia& media = startPlayer(player);
    media.update(playing(QStringLiteral("Song"), seconds(5)));
    monitor();

    playerctl({QStringLiteral("position"), QStringLiteral("30")});  // SetPosition with the current track id
    EXPECT_EQ(player.seeksTo, std::vector<Duration>{seconds(30)});
    EXPECT_TRUE(seen(QStringLiteral("int64 30000000")));

    // The fake stands at 30 s after the step above, so ten more make 40 s, and the announced
    // position is 40000000 microseconds.
    playerctl({QStringLiteral("position"), QStringLiteral("10+")});  // Seek, relative
    EXPECT_EQ(player.seeksBy, std::vector<Duration>{seconds(10)});
    EXPECT_TRUE(seen(QStringLiteral("int64 40000000")));

    // A SetPosition for a track that is no longer current is ignored.
    const QString stale = property(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"),
                                   media.busName());
    // A different title counts as another track and gets a new track id, which makes the id saved
    // in stale out of date.
    media.update(playing(QStringLiteral("Other song"), seconds(0)));
    const int trackAt = int(stale.indexOf(QStringLiteral("/org/tovalin/track/")));
    ASSERT_GE(trackAt, 0);
    // Cuts the object path out of the dbus-send text, from its first character up to the closing
    // quote.
    const QString oldId = stale.mid(trackAt, stale.indexOf(QLatin1Char('"'), trackAt) - trackAt);
    run(QStringLiteral("dbus-send"),
        {QStringLiteral("--bus=") + _address, QStringLiteral("--print-reply"), QStringLiteral("--dest=") + media.busName(),
         MprisSystemMedia::kObjectPath, QStringLiteral("org.mpris.MediaPlayer2.Player.SetPosition"),
         QStringLiteral("objpath:") + oldId, QStringLiteral("int64:7000000")});
    // Still only the seek to 30 s. With --print-reply dbus-send waits for the answer, so the stale
    // call has been handled by the time this is checked.
    EXPECT_EQ(player.seeksTo.size(), 1u);

    // A jump in the pushed positions is a seek made elsewhere (the music
    // screen); steady playback is not.
    media.update(playing(QStringLiteral("Other song"), seconds(10)));  // new track: a fresh start
    _scheduler.advance(1000);
    media.update(playing(QStringLiteral("Other song"), seconds(11)));
    _scheduler.advance(1000);
    // One simulated second after 11 s, steady playback would be near 12 s; 150 s is far off that
    // and is announced as a seek. The push of 11 s was one second after 10 s, just as expected, so
    // no signal may carry it.
    media.update(playing(QStringLiteral("Other song"), seconds(150)));
    EXPECT_TRUE(seen(QStringLiteral("int64 150000000")));
    EXPECT_FALSE(_monitored.contains(QStringLiteral("int64 11000000")));
}

TEST_F(MprisTest, OnlyChangesAreAnnouncedAndPositionNever) {
    FakePlayer player;
    MprisSystemMedia& media = startPlayer(player);
    media.update(playing(QStringLiteral("Song"), seconds(5)));
    // Started after the first push, so that the announcement of the track itself is not part of
    // the count below.
    monitor();
    _scheduler.advance(1000);
    media.update(playing(QStringLiteral("Song"), seconds(6)));  // playback moving on
    _scheduler.advance(1000);
    media.update(playing(QStringLiteral("Song"), seconds(7), false));  // pause
    EXPECT_TRUE(seen(QStringLiteral("string \"Paused\"")));
    // The pause was sent last and has been seen, so a signal for the push of 6 s would already be
    // in the text and make this two.
    EXPECT_EQ(_monitored.count(QStringLiteral("member=PropertiesChanged")), 1) << _monitored.toStdString();
    EXPECT_FALSE(_monitored.contains(QStringLiteral("Metadata")));
    EXPECT_FALSE(_monitored.contains(QStringLiteral("Position")));
}

TEST_F(MprisTest, EmptiedQueueClearsMetadataAndStops) {
    FakePlayer player;
    MprisSystemMedia& media = startPlayer(player);
    media.update(playing(QStringLiteral("Song"), seconds(5)));
    monitor();
    // A default state has no track, which is what an emptied queue looks like to the media
    // controls.
    media.update(SystemMediaState{});
    EXPECT_TRUE(seen(QStringLiteral("string \"Stopped\"")));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
    const QString metadata = property(QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata"),
                                      media.busName());
    EXPECT_FALSE(metadata.contains(QStringLiteral("xesam:title"))) << metadata.toStdString();

    // The next track is announced afresh.
    media.update(playing(QStringLiteral("Again"), seconds(0)));
    EXPECT_EQ(playerctl({QStringLiteral("metadata"), QStringLiteral("title")}), QStringLiteral("Again"));
}

// A bus name has one owner at a time. The first player holds the plain name, so the second falls
// back to one ending in this process's id, and playerctl lists both.
TEST_F(MprisTest, SecondPlayerOnTheBusTakesAnInstanceName) {
    FakePlayer first;
    FakePlayer second;
    startPlayer(first);
    MprisSystemMedia& other = startPlayer(second);
    EXPECT_EQ(other.busName(), QStringLiteral("org.mpris.MediaPlayer2.tovalin.instance") +
                                   QString::number(QCoreApplication::applicationPid()));
    const QString players = run(QStringLiteral("playerctl"), {QStringLiteral("--list-all")}).out;
    EXPECT_EQ(players.split(QLatin1Char('\n')).size(), 2) << players.toStdString();
}

// The whole player as the desktop sees it: the session over the real engine
// (audio output "null") with tones made at test time, seen and driven by
// playerctl.
TEST_F(MprisTest, PlayerctlSeesAndDrivesTheMusicSession) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed to make the music";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString album = tmp.filePath(QStringLiteral("Tones"));
    ASSERT_TRUE(QDir().mkpath(album));
    MusicTracks tracks;
    for (const auto& [name, hz] : {std::pair{"01 Low", 220}, std::pair{"02 High", 880}}) {
        // Each tone lasts 30 s, long enough for the seek to 12 s further down to land well inside
        // the second track.
        const auto path = test::makeTone(album, QString::fromLatin1(name) + QStringLiteral(".flac"), 30, hz);
        ASSERT_TRUE(path.has_value());
        MusicTrack t;
        t.id = t.path = *path;
        t.title = QString::fromLatin1(name);
        t.album = QStringLiteral("Tones");
        t.folder = album;
        t.relativePath = QStringLiteral("Tones/") + QFileInfo(*path).fileName();
        tracks << t;
    }
    QImage cover(8, 8, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    ASSERT_TRUE(cover.save(album + QStringLiteral("/cover.png")));

    // Declared before the session, which gets only a raw pointer to it, so that the store is
    // destroyed after the session.
    const std::unique_ptr<KeyValueStore> store = makeMemoryStore();
    MusicSession::Options o;
    o.backend = std::make_unique<MpvAudioBackend>(
        defaultScheduler(), std::vector<std::pair<QString, QString>>{{QStringLiteral("ao"), QStringLiteral("null")}});
    o.store = store.get();
    o.coverDirectory = std::optional<QString>(tmp.filePath(QStringLiteral("covers")));
    QDBusConnection bus = connect();
    // The lambda keeps its own copy of the connection handle, and copies share one connection.
    // orNone() turns a failed start into a NoSystemMedia, so the cast below is what proves that
    // the session really reached the bus.
    o.systemMedia = [bus](SystemMediaHandlers handlers, Scheduler& scheduler) {
        return SystemMedia::orNone(MprisSystemMedia::start(std::move(handlers), scheduler, bus));
    };
    const std::unique_ptr<MusicSession> session = MusicSession::start(std::move(o));
    ASSERT_NE(dynamic_cast<MprisSystemMedia*>(&session->systemMedia()), nullptr);
    QueueController& controller = session->controller();
    // Asks playerctl anew on each call, so it can serve as a condition that waitUntil() polls.
    auto metadata = [&](const char* key) {
        return playerctl({QStringLiteral("metadata"), QString::fromLatin1(key)});
    };
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    controller.playAll(tracks);
    // Waits for the position to move past 200 ms as well, which shows that the engine is really
    // playing and not merely told to.
    ASSERT_TRUE(test::waitUntil([&] { return controller.playing() && session->backend().position() > 200ms; }, 15000));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"));
    EXPECT_EQ(metadata("xesam:title"), QStringLiteral("01 Low"));
    EXPECT_EQ(metadata("xesam:album"), QStringLiteral("Tones"));
    EXPECT_NEAR(metadata("mpris:length").toDouble(), 30e6, 0.1e6);
    // The cover arrives with a second push, once its lookup is done.
    const QString artUrl = QUrl::fromLocalFile(album + QStringLiteral("/cover.png")).toString();
    EXPECT_TRUE(test::waitUntil([&] { return metadata("mpris:artUrl") == artUrl; }, 10000));

    playerctl({QStringLiteral("next")});
    ASSERT_TRUE(test::waitUntil([&] { return controller.index() == 1 && controller.playing(); }, 10000));
    EXPECT_TRUE(test::waitUntil([&] { return metadata("xesam:title") == QStringLiteral("02 High"); }));

    playerctl({QStringLiteral("position"), QStringLiteral("12")});
    EXPECT_TRUE(test::waitUntil([&] { return session->backend().position() >= 12s; }, 5000));
    // Playback goes on while playerctl starts and answers, so the reading may lie past 12 s; hence
    // the wide margin.
    EXPECT_NEAR(playerctl({QStringLiteral("position")}).toDouble(), 12.0, 1.5);

    playerctl({QStringLiteral("pause")});
    EXPECT_TRUE(test::waitUntil([&] { return !controller.playing(); }));
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"));

    controller.clear();
    EXPECT_EQ(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));
    EXPECT_EQ(metadata("xesam:title"), QString());
}

// Needs no daemon or client programs, so it stands outside the fixture and runs where the other
// tests are skipped.
TEST(SystemMedia, NoBusGivesNoSystemMediaAndTheLogLine) {
    // Static because a Qt message handler is a plain function pointer and its lambda may not
    // capture anything. It is cleared first since it keeps its content when the test is repeated
    // in one process.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    FakeScheduler scheduler;
    FakePlayer player;
    const QDBusConnection dead = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tovalin-bus"),
                                                               QStringLiteral("tvl-mpris-dead"));
    SystemMedia::Start started = MprisSystemMedia::start(player.handlers(), scheduler, dead);
    EXPECT_EQ(started.media, nullptr);
    std::unique_ptr<SystemMedia> media = SystemMedia::orNone(std::move(started));
    // Put back before the checks, so the captured log covers just the connection attempt, start()
    // and orNone().
    qInstallMessageHandler(previous);
    QDBusConnection::disconnectFromBus(QStringLiteral("tvl-mpris-dead"));

    EXPECT_NE(dynamic_cast<NoSystemMedia*>(media.get()), nullptr);
    media->update(playing(QStringLiteral("Song"), seconds(1)));
    // Fatal on a mismatch, because the next check reads the first entry of the list.
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().startsWith(QStringLiteral("TVLP system media unavailable: no session bus")))
        << logged.front().toStdString();
    EXPECT_TRUE(player.commands.empty());
}

}  // namespace
}  // namespace tovalin
