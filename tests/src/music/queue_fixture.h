#pragma once

#include "src/music/queue_controller.h"
#include "src/platform/scheduler.h"
#include "support/fake_audio_backend.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace tovalin::test {

using namespace std::chrono_literals;

// A track of the folder /m named `name`; `problem` makes it unplayable.
inline MusicTrack makeTrack(const QString& name, std::optional<QString> problem = std::nullopt) {
    MusicTrack t;
    t.id = QStringLiteral("/m/") + name + QStringLiteral(".mp3");
    t.path = t.id;
    t.title = name;
    t.album = QStringLiteral("m");
    t.folder = QStringLiteral("/m");
    t.relativePath = QStringLiteral("m/") + name + QStringLiteral(".mp3");
    t.problem = std::move(problem);
    return t;
}

// Names; a trailing "!" marks a track with the problem "empty file".
inline MusicTracks makeTracks(const QStringList& names) {
    MusicTracks out;
    for (const QString& n : names) {
        if (n.endsWith(QLatin1Char('!')))
            out.append(makeTrack(n.chopped(1), QStringLiteral("empty file")));
        else
            out.append(makeTrack(n));
    }
    return out;
}

inline void setRepeat(QueueController& c, RepeatMode mode) {
    while (c.repeat() != mode) c.cycleRepeat();
}

// The controller in simulated time over the scripted backend, wired the way
// the music session wires them.
class QueueFixture : public ::testing::Test {
protected:
    FakeScheduler scheduler;
    FakeAudioBackend backend;
    std::vector<QueueSnapshot> saves;
    int notifications = 0;
    std::unique_ptr<QueueController> c;

    void SetUp() override { makeController(42); }

    void makeController(quint32 seed) {
        c.reset();
        c = std::make_unique<QueueController>(
            backend, scheduler, [this](const QueueSnapshot& s) { saves.push_back(s); }, seed);
        QObject::connect(c.get(), &QueueController::changed, [this] { ++notifications; });
        backend.onPlaying = [this] { c->onPlaying(); };
        backend.onPlayerPaused = [this] { c->onPlayerPaused(); };
        backend.onEnded = [this] { c->onEnded(); };
        backend.onError = [this](const QString& reason) { c->onError(reason); };
        backend.onPosition = [this](Duration p) { c->onPosition(p); };
    }

    // Puts `names` in the queue as they are (problem tracks included, as a
    // restored queue may hold them) with shuffle off and the current repeat
    // mode, and, when `start` is given, starts it there.
    void queueOf(const QStringList& names, std::optional<int> start = 0) {
        const MusicTracks tracks = makeTracks(names);
        QueueSnapshot s;
        for (const MusicTrack& t : tracks) s.queue << t.id;
        s.repeat = c->repeat();
        c->restore(s, tracks);
        if (start) c->playTrack(tracks.at(*start), *start);
        backend.take();
        saves.clear();
    }

    QString current() const {
        const auto t = c->currentTrack();
        return t ? t->title : QStringLiteral("-");
    }
    QString lastMessage() const { return c->message().value_or(QString()); }
};

}  // namespace tovalin::test
