#pragma once

#include <QFuture>
#include <QObject>
#include <functional>
#include <memory>

namespace tovalin {

class KeyValueStore;
class MusicLibrary;
class MusicSession;
class SessionMusicPort;
class VideoMusicCoordinator;

// The single owner of the music player for the rest of the program: one
// MusicSession and one MusicLibrary, made the first time the music screen is
// opened, plus the program-wide video–music coordinator, which exists from the
// first time the viewer asks for it and sees no music until the hub is made.
// Also keeps the setting "keep music playing over videos".
//
// UI thread only. The hub is made once per run, however often and however
// quickly instance() is called, and lives until shutdown() (program end).
class MusicHub : public QObject {
    Q_OBJECT
public:
    static constexpr auto kKeepMusicOverVideosKey = "tvlp.keepMusicOverVideos.v1";

    // The hub; the first call makes it, every later call shares that one
    // operation.
    static QFuture<MusicHub*> instance();

    // The program's key-value store, handed over by the program entry before
    // any screen is shown. Not owned; it must outlive the hub (shutdown()).
    static void setStore(KeyValueStore* store);
    static KeyValueStore* store();

    // The coordinator the viewer's videos report to. Its setting is read
    // anew on every question, so a change applies to the next video.
    static VideoMusicCoordinator& coexist();

    // False when unset or without a store.
    static bool keepMusicOverVideos();
    static void setKeepMusicOverVideos(bool keep);

    // How the hub makes its session; by default MusicSession::start with the
    // store and the libmpv engine. Tests hand in their own before instance().
    using SessionFactory = std::function<std::unique_ptr<MusicSession>(KeyValueStore* store)>;
    static void setSessionFactory(SessionFactory factory);

    // Ends the hub: the coordinator loses its music, the session and the
    // library go, and the next instance() makes a new hub. Called by the
    // program before its store goes away, and between tests. The coordinator
    // itself stays.
    static void shutdown();

    ~MusicHub() override;

    // Finishes once the library has been scanned completely at least once and
    // the saved queue has been offered: once per run, and only when the queue
    // is still empty then. A call during a scan joins that scan.
    QFuture<void> ensureLoaded();

    MusicSession& musicSession() const { return *_session; }
    MusicLibrary& library() const { return *_library; }
    bool restored() const { return _restored; }

private:
    MusicHub(std::unique_ptr<MusicSession> session, KeyValueStore& store, std::unique_ptr<KeyValueStore> ownStore);
    static MusicHub* _create();
    void _whenScanned(std::function<void()> done);
    void _restoreOnce();

    std::unique_ptr<KeyValueStore> _ownStore;  // only when the program set none
    std::unique_ptr<MusicSession> _session;
    std::unique_ptr<SessionMusicPort> _port;
    std::unique_ptr<MusicLibrary> _library;
    bool _restored = false;
};

}  // namespace tovalin
