/*
 * Reads a file's size and modification time through the error-code forms of std::filesystem, so a
 * failing call gives no version instead of an exception.
 */
#include "src/viewer/file_version.h"

#include <chrono>
#include <filesystem>

namespace tovalin {

std::optional<FileVersion> fileVersion(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1String("content://"))) return std::nullopt;
    const std::filesystem::path p(path.toStdU16String());
    std::error_code error;
    if (!std::filesystem::is_regular_file(p, error) || error) return std::nullopt;
    const auto size = std::filesystem::file_size(p, error);
    if (error) return std::nullopt;
    const auto written = std::filesystem::last_write_time(p, error);
    if (error) return std::nullopt;
    const auto since1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
    // floor rounds towards the earlier time on both sides of 1970: -1.5 ms becomes -2, where a
    // truncating cast would give -1.
    const qint64 ms = std::chrono::floor<std::chrono::milliseconds>(since1970).count();
    return FileVersion{qint64(size), ms};
}

}  // namespace tovalin
