#include "src/music/system_media/system_media.h"

#include <QDebug>

namespace tovalin {

std::unique_ptr<SystemMedia> SystemMedia::create(SystemMediaHandlers handlers, Scheduler& scheduler) {
    return orNone(detail::startPlatformSystemMedia(std::move(handlers), scheduler));
}

std::unique_ptr<SystemMedia> SystemMedia::orNone(Start started) {
    // Only the pointer decides; the error text is not consulted.
    if (started.media) return std::move(started.media);
    qDebug().noquote() << QStringLiteral("TVLP system media unavailable: ") + started.error;
    return std::make_unique<NoSystemMedia>();
}

}  // namespace tovalin
