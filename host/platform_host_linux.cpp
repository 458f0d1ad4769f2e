/*
 * Answers the host's questions from argv and the environment alone, and leaves the created window
 * as it is.
 */
#include "platform_host.h"

#include <cstdlib>

namespace tovalin {

// Empty, yet it must be complete before the destructor below, where std::unique_ptr deletes it.
struct PlatformHost::State {};

PlatformHost::PlatformHost() = default;

PlatformHost::~PlatformHost() = default;

QStringList PlatformHost::arguments(int argc, char** argv) const {
    QStringList out;
    for (int i = 0; i < argc; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

bool PlatformHost::haveDisplay() const {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        // A variable set to empty text counts as unset.
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

void PlatformHost::windowCreated(QWidget&, bool) {}

}  // namespace tovalin
