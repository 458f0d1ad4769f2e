#pragma once

// Players for tests: no display and no sound card.

#include "src/player/player.h"
#include "support/test_support.h"

#include <QFuture>
#include <optional>

namespace tovalin::test {

inline PlayerConfig headlessPlayerConfig() {
    PlayerConfig config;
    config.vo = QStringLiteral("null");
    config.allowedProtocols = defaultAllowedProtocols();
    config.options = {{QStringLiteral("ao"), QStringLiteral("null")}};
    return config;
}

// Spins the event loop until `future` finishes; none on time-out.
template <typename T>
std::optional<T> await(QFuture<T> future, int timeoutMs = 5000) {
    if (!waitUntil([&] { return future.isFinished(); }, timeoutMs)) return std::nullopt;
    if (future.isCanceled() || future.resultCount() == 0) return std::nullopt;
    return future.result();
}

}  // namespace tovalin::test
