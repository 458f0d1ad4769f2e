#pragma once

#include <QByteArray>
#include <QMetaType>

namespace tovalin {

// What every path of the decode pipeline gives: an encoded picture that the
// toolkit's image reader opens (a BMP, a RAW file's embedded JPEG, or a
// source's bytes as stored) and the clockwise quarter turns (0..3) the page
// applies when it shows it. Only RAW previews turn.
// Values and pure functions: any thread.
struct Decoded {
    QByteArray bytes;
    int quarterTurns = 0;
};

}  // namespace tovalin

Q_DECLARE_METATYPE(tovalin::Decoded)
