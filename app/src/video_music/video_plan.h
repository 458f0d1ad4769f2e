#pragma once

#include <QString>
#include <QHashFunctions>

namespace tovalin {

// How the shown video plays: silent or not, looping or once.
// Values and pure functions: any thread.
struct VideoPlan {
    bool muted = false;
    bool loop = false;

    QString toString() const {
        auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
        return QStringLiteral("VideoPlan(muted: %1, loop: %2)").arg(b(muted), b(loop));
    }
    friend bool operator==(const VideoPlan&, const VideoPlan&) = default;
};

inline std::size_t qHash(const VideoPlan& p, std::size_t seed = 0) noexcept { return qHashMulti(seed, p.muted, p.loop); }

}  // namespace tovalin
