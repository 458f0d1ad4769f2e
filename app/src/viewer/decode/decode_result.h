#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QMetaType>
#include <optional>

namespace tovalin {

// What every path of the decode pipeline gives: either the picture itself
// (`image`: upright, at its decode size, in a paint format) or an encoded
// picture that the toolkit's image reader opens (a BMP, or a source's bytes
// as stored) with the clockwise quarter turns (0..3) the page applies when
// it shows it.
//
// A decode's future may carry a quick look before its full picture: a
// smaller picture the file carries (a HEIF thumbnail, a small RAW preview)
// scaled up to the full picture's size, marked `quick`. It is only ever
// reported before the full picture, and the last result of a decode that
// succeeded is always the full picture.
// Values and pure functions: any thread.
struct Decoded {
    QByteArray bytes;
    int quarterTurns = 0;
    QImage image;
    bool quick = false;
};

// The full picture of a finished decode (its last result that is not a
// quick look), or none when it failed, was cancelled or is still running.
std::optional<Decoded> fullResult(const QFuture<Decoded>& future);

}  // namespace tovalin

Q_DECLARE_METATYPE(tovalin::Decoded)
