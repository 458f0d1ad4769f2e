#pragma once

#include "src/music/audio_backend.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>
#include <memory>
#include <vector>

namespace tovalin::test {

// A scripted audio backend: it records every call as a short text, gives
// the duration the test sets for each loaded track, and finishes its futures
// at once unless a test holds the loads to finish them later.
class FakeAudioBackend final : public AudioBackend {
public:
    QStringList calls;
    std::optional<Duration> durationOnLoad = std::chrono::seconds(180);
    bool holdLoads = false;

    QFuture<void> load(const MusicTrack& track) override {
        calls << QStringLiteral("load:") + track.id;
        _loaded = true;
        _position = Duration(0);
        _duration = durationOnLoad;
        if (!holdLoads) return QtFuture::makeReadyFuture();
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        _heldLoads.push_back(promise);
        return promise->future();
    }
    QFuture<void> play() override {
        calls << QStringLiteral("play");
        return QtFuture::makeReadyFuture();
    }
    void pause() override { calls << QStringLiteral("pause"); }
    QFuture<void> seek(Duration position) override {
        calls << QStringLiteral("seek:%1").arg(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
        _position = position;
        return QtFuture::makeReadyFuture();
    }
    double volume() const override { return _volume; }
    void setVolume(double volume) override {
        _volume = volume;
        calls << QStringLiteral("volume:%1").arg(volume);
    }
    QFuture<void> preload(const std::optional<MusicTrack>& track) override {
        calls << QStringLiteral("preload:") + (track ? track->id : QStringLiteral("none"));
        return QtFuture::makeReadyFuture();
    }
    void unload() override {
        calls << QStringLiteral("unload");
        _loaded = false;
        _position = Duration(0);
        _duration.reset();
    }
    std::optional<Duration> duration() const override { return _loaded ? _duration : std::nullopt; }
    Duration position() const override { return _position; }

    // --- Test controls
    void setPosition(Duration p) { _position = p; }
    // Finishes the held load number `i` (in the order they were made).
    void finishLoad(std::size_t i) { _heldLoads.at(i)->finish(); }
    std::size_t heldLoads() const { return _heldLoads.size(); }

    // The calls made since the last take, and forget them.
    QStringList take() {
        QStringList out = calls;
        calls.clear();
        return out;
    }
    int count(const QString& call) const { return int(calls.count(call)); }

private:
    bool _loaded = false;
    Duration _position{0};
    std::optional<Duration> _duration;
    double _volume = 0.9;
    std::vector<std::shared_ptr<QPromise<void>>> _heldLoads;
};

}  // namespace tovalin::test
