/*
 * Creates, shares and ends the one music hub, and connects its session to the video coordinator.
 * The pointers, the creation future and the coordinator sit in one static state, so they can
 * outlast a hub. setStore() and setSessionFactory() must come before instance(), because _create()
 * reads both just once. ensureLoaded() then waits for a scan that landed before it offers the
 * saved queue.
 */
#include "src/music/music_hub.h"
#include "src/platform/ui_thread.h"

#include "src/music/music_library.h"
#include "src/music/music_session.h"
#include "src/music/music_tagging.h"
#include "src/music/queue_controller.h"
#include "src/music/session_music_port.h"
#include "src/video_music/video_music_coordinator.h"
#include "src/platform/key_value_store.h"
#include "src/platform/scheduler.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPromise>
#include <optional>

namespace tovalin {
namespace {

struct HubState {
    KeyValueStore* store = nullptr;
    std::optional<QFuture<MusicHub*>> creation;
    MusicHub* hub = nullptr;
    std::unique_ptr<VideoMusicCoordinator> coexist;
    MusicHub::SessionFactory factory;
    bool postRoutine = false;
};

HubState& state() {
    static HubState s;
    return s;
}

}  // namespace

QFuture<MusicHub*> MusicHub::instance() {
    assertUiThread();
    HubState& s = state();
    // _create() runs to its end right here, so the stored future is already finished and later
    // calls get a copy of it.
    if (!s.creation) s.creation = QtFuture::makeReadyFuture(_create());
    return *s.creation;
}

MusicHub* MusicHub::_create() {
    HubState& s = state();
    // The flag survives shutdown(), so a second hub does not register the routine again.
    if (!s.postRoutine) {
        // The players inside must go while the application still exists.
        qAddPostRoutine(&MusicHub::shutdown);
        s.postRoutine = true;
    }
    std::unique_ptr<KeyValueStore> ownStore;
    // Without a program store the hub runs on a memory store that it owns. Moving the pointer into
    // the hub leaves the object in place, so the `store` reference stays valid.
    if (!s.store) ownStore = makeMemoryStore();
    KeyValueStore& store = s.store ? *s.store : *ownStore;

    std::unique_ptr<MusicSession> session;
    if (s.factory) {
        session = s.factory(&store);
    } else {
        MusicSession::Options options;
        options.store = &store;
        session = MusicSession::start(std::move(options));
    }
    auto* hub = new MusicHub(std::move(session), store, std::move(ownStore));
    s.hub = hub;
    return hub;
}

MusicHub::MusicHub(std::unique_ptr<MusicSession> session, KeyValueStore& store,
                   std::unique_ptr<KeyValueStore> ownStore)
    : _ownStore(std::move(ownStore)), _session(std::move(session)) {
    _port = std::make_unique<SessionMusicPort>(*_session);
    VideoMusicCoordinator& coordinator = coexist();
    coordinator.setPort(_port.get());
    // The coordinator lives in the static state, so the captured reference outlasts this session.
    _session->onMusicChanged = [&coordinator] { coordinator.musicChanged(); };
    _library = std::make_unique<MusicLibrary>(store, musicIndexPath());
}

MusicHub::~MusicHub() {
    HubState& s = state();
    // Detaches only this hub's own port; one set by somebody else stays.
    if (s.coexist && s.coexist->port() == _port.get()) s.coexist->setPort(nullptr);
    _session->onMusicChanged = nullptr;
    if (s.hub == this) {
        s.hub = nullptr;
        s.creation.reset();
    }
}

void MusicHub::shutdown() {
    HubState& s = state();
    delete s.hub;  // clears the creation and the coordinator's port
    s.hub = nullptr;
    s.creation.reset();
    // A hub made after this needs setStore() again, or it falls back to a memory store.
    s.store = nullptr;
}

void MusicHub::setStore(KeyValueStore* store) { state().store = store; }

KeyValueStore* MusicHub::store() { return state().store; }

void MusicHub::setSessionFactory(SessionFactory factory) { state().factory = std::move(factory); }

VideoMusicCoordinator& MusicHub::coexist() {
    HubState& s = state();
    if (!s.coexist)
        s.coexist = std::make_unique<VideoMusicCoordinator>([] { return keepMusicOverVideos(); }, defaultScheduler());
    return *s.coexist;
}

bool MusicHub::keepMusicOverVideos() {
    const KeyValueStore* store = state().store;
    // Looks at the program's store only, so the hub's own memory store never holds this setting.
    if (!store) return false;
    return store->getBool(QString::fromLatin1(kKeepMusicOverVideosKey)).value_or(false);
}

void MusicHub::setKeepMusicOverVideos(bool keep) {
    assertUiThread();
    if (KeyValueStore* store = state().store) store->setBool(QString::fromLatin1(kKeepMusicOverVideosKey), keep);
}

QFuture<void> MusicHub::ensureLoaded() {
    assertOwnerThread(this);
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    _whenScanned([this, promise] {
        _restoreOnce();
        promise->finish();
    });
    return promise->future();
}

// Calls `done` at once when a scan has landed, otherwise waits and checks again. Example: scan 1
// is running when a folder is added, which starts scan 2; scan 1 finishes with loaded() still
// false, so the next round joins scan 2 through lastRescan().
void MusicHub::_whenScanned(std::function<void()> done) {
    if (_library->loaded()) {
        done();
        return;
    }
    const std::optional<QFuture<void>> running = _library->lastRescan();
    QFuture<void> scan = _library->scanning() && running ? *running : _library->rescan();
    // Watched, not continued: a second load joins the same scan. A scan
    // superseded by a newer one (a folder added meanwhile) finishes without
    // landing; the queue is restored only against a scan that landed, so then
    // wait again.
    watchOnUi(scan, this, [this, done = std::move(done)](const QFuture<void>&) mutable {
        _whenScanned(std::move(done));
    });
}

void MusicHub::_restoreOnce() {
    if (_restored) return;
    // Set before the queue is looked at, so a queue that already has entries also uses up the one
    // offer.
    _restored = true;
    if (_session->controller().queueLength() == 0) _session->restoreSaved(_library->tracks());
}

}  // namespace tovalin
