// The single-instance request a later start sends over the local socket:
// the bytes as a whole message, and as the JSON body of one with a right
// length. Whatever is taken must be well-formed and survive its own
// encoding unchanged.
#include "src/platform/instance_channel.h"

#include "fuzz_check.h"

#include <QDir>
#include <QtEndian>
#include <cstddef>
#include <cstdint>

namespace {

void check(const QByteArray& message) {
    const auto request = tovalin::decodeInstanceRequest(message);
    if (!request) return;
    if (request->path) TVL_FUZZ_CHECK(QDir::isAbsolutePath(*request->path));
    TVL_FUZZ_CHECK(tovalin::decodeInstanceRequest(tovalin::encodeInstanceRequest(*request)) == request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    check(bytes);
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(quint32(size), framed.data());
    check(framed + bytes);
    return 0;
}
