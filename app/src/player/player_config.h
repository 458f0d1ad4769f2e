#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace tovalin {

// The sound servers and ALSA, never libmpv's SDL or OpenAL wrappers: it
// reaches those only when nothing else answers (no sound card), and two
// players starting SDL audio at the same time can both hang for good. Windows
// keeps libmpv's order, which starts with its own audio service.
// Values and pure functions: any thread.
inline QStringList defaultAudioOutputs() {
#ifdef Q_OS_WIN
    return {};
#else
    return {QStringLiteral("pipewire"), QStringLiteral("pulse"), QStringLiteral("alsa"), QStringLiteral("jack"),
            QStringLiteral("oss")};
#endif
}

// How a Player is created. Everything here is applied before libmpv starts,
// so none of it can race a file being opened.
struct PlayerConfig {
    QString title = QStringLiteral("Tovalin Player");
    // "null" for audio players and for a video player until it has a
    // VideoOutput, which switches it to "libmpv" once its render context
    // exists.
    QString vo = QStringLiteral("null");
    // The lowest level of engine messages delivered as Player::logMessage.
    QString logLevel = QStringLiteral("error");
    // Demuxer cache ahead of and behind the play position; 0 keeps libmpv's.
    qint64 demuxerMaxBytes = 0;
    qint64 demuxerMaxBackBytes = 0;
    // The network protocols the demuxer may open; empty keeps libmpv's list.
    QStringList allowedProtocols;
    // The audio outputs tried, in order; those this libmpv lacks are left
    // out, and an empty list keeps libmpv's own order.
    QStringList audioOutputs = defaultAudioOutputs();
    // Further engine options, set in order after the ones above (tests set
    // "ao" "null" here).
    std::vector<std::pair<QString, QString>> options;
};

// The protocols both the audio and the video players allow.
inline QStringList defaultAllowedProtocols() {
    return {QStringLiteral("udp"),  QStringLiteral("rtp"),   QStringLiteral("tcp"),
            QStringLiteral("tls"),  QStringLiteral("data"),  QStringLiteral("file"),
            QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("crypto")};
}

enum class LoopMode { none, file };

}  // namespace tovalin
