#include "src/player/player_engine.h"

#include "src/player/mpv_api.h"

#include <QByteArray>
#include <QDebug>
#include <QStringList>
#include <clocale>
#include <cstring>
#include <vector>

namespace tovalin {

mpv_handle* makeEngine(const MpvApi& mpv, const PlayerConfig& config, QString& error) {
    mpv_handle* h = mpv.create();
    if (!h) {
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        error = (numeric && std::strcmp(numeric, "C") != 0)
                    ? QStringLiteral("the playback engine needs LC_NUMERIC \"C\"")
                    : QStringLiteral("the playback engine could not be created");
        qDebug().noquote() << "TVLN player:" << error;
        return nullptr;
    }

    // Options a build of libmpv may lack (media-controls is Windows-only and
    // newer than some builds) are left out rather than failing the player.
    struct Option {
        QString name;
        QString value;
        bool optional = false;
    };
    std::vector<Option> options = {
        {QStringLiteral("title"), config.title},
        {QStringLiteral("vo"), config.vo},
        {QStringLiteral("idle"), QStringLiteral("yes")},
        {QStringLiteral("pause"), QStringLiteral("yes")},
        {QStringLiteral("keep-open"), QStringLiteral("yes")},
        // One file per player: with gapless audio the engine would declare the
        // end as soon as the last samples are buffered (up to "audio-buffer"
        // early) and jump the position to the end while they still play.
        {QStringLiteral("gapless-audio"), QStringLiteral("no")},
        {QStringLiteral("config"), QStringLiteral("no")},
        {QStringLiteral("terminal"), QStringLiteral("no")},
        {QStringLiteral("load-scripts"), QStringLiteral("no")},
        {QStringLiteral("ytdl"), QStringLiteral("no")},
        {QStringLiteral("osc"), QStringLiteral("no")},
        {QStringLiteral("input-default-bindings"), QStringLiteral("no")},
        {QStringLiteral("input-vo-keyboard"), QStringLiteral("no")},
        // The program reports to the OS media controls itself; libmpv must
        // not register a second session or grab the media keys.
        {QStringLiteral("input-media-keys"), QStringLiteral("no"), true},
        {QStringLiteral("media-controls"), QStringLiteral("no"), true},
        // libmpv's built-in scripts (statistics page, console, conditional
        // profiles) each start a Lua interpreter on a thread of their own;
        // nothing here uses them.
        {QStringLiteral("load-stats-overlay"), QStringLiteral("no"), true},
        {QStringLiteral("load-osd-console"), QStringLiteral("no"), true},
        {QStringLiteral("load-auto-profiles"), QStringLiteral("no"), true},
    };
    if (config.demuxerMaxBytes > 0)
        options.push_back({QStringLiteral("demuxer-max-bytes"), QString::number(config.demuxerMaxBytes)});
    if (config.demuxerMaxBackBytes > 0)
        options.push_back({QStringLiteral("demuxer-max-back-bytes"), QString::number(config.demuxerMaxBackBytes)});
    if (!config.audioOutputs.isEmpty()) {
        // Each name tried on its own first: one name this build lacks would
        // fail the whole list.
        QStringList known;
        for (const QString& name : config.audioOutputs)
            if (mpv.setOptionString(h, "ao", name.toUtf8().constData()) >= 0) known << name;
        if (!known.isEmpty()) options.push_back({QStringLiteral("ao"), known.join(QLatin1Char(','))});
    }
    for (const auto& [name, value] : config.options) options.push_back({name, value});

    auto fail = [&](const QString& what) {
        error = what;
        qDebug().noquote() << "TVLN player:" << what;
        mpv.terminateDestroy(h);
    };
    for (const Option& option : options) {
        const int rc = mpv.setOptionString(h, option.name.toUtf8().constData(), option.value.toUtf8().constData());
        if (rc == MPV_ERROR_OPTION_NOT_FOUND && option.optional) continue;
        if (rc < 0) {
            fail(option.name + QStringLiteral(": ") + QString::fromUtf8(mpv.errorString(rc)));
            return nullptr;
        }
    }
    if (!config.allowedProtocols.isEmpty()) {
        // A map node, so that the commas of the list need no escaping.
        QByteArray list = config.allowedProtocols.join(QLatin1Char(',')).toUtf8();
        char key[] = "protocol_whitelist";
        char* keys[] = {key};
        mpv_node value{};
        value.format = MPV_FORMAT_STRING;
        value.u.string = list.data();
        mpv_node_list map{1, &value, keys};
        mpv_node node{};
        node.format = MPV_FORMAT_NODE_MAP;
        node.u.list = &map;
        const int rc = mpv.setOption(h, "demuxer-lavf-o", MPV_FORMAT_NODE, &node);
        if (rc < 0) {
            fail(QStringLiteral("demuxer-lavf-o: ") + QString::fromUtf8(mpv.errorString(rc)));
            return nullptr;
        }
    }

    return h;
}

}  // namespace tovalin
