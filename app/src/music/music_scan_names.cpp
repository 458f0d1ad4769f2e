#include "src/music/music_scan_names.h"

#include "src/sort_spec.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>

namespace tovalin::scan_names {

namespace {
constexpr const char* kExtensionsText[15] = {"mp3", "m4a", "m4b", "aac", "flac", "ogg", "oga", "opus",
                                             "wav", "aif", "aiff", "wma", "wv", "ape", "mka"};
}  // namespace

const char* const kExtensions[15] = {kExtensionsText[0],  kExtensionsText[1],  kExtensionsText[2],
                                     kExtensionsText[3],  kExtensionsText[4],  kExtensionsText[5],
                                     kExtensionsText[6],  kExtensionsText[7],  kExtensionsText[8],
                                     kExtensionsText[9],  kExtensionsText[10], kExtensionsText[11],
                                     kExtensionsText[12], kExtensionsText[13], kExtensionsText[14]};

namespace {

constexpr quint64 kHashSeed = 0xcbf29ce484222325ull;

quint64 hashStep(quint64 h, char16_t c) {
    h ^= c;
    return h * 0x100000001b3ull;
}

quint64 hashText(quint64 h, QStringView text) {
    for (const QChar c : text) h = hashStep(h, c.unicode());
    return h;
}

}  // namespace

QString rootNameOf(const QString& folder) {
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString name = clean.mid(slash + 1);
    return name.isEmpty() ? clean : name;
}

QString duplicateKey(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return std::move(path).toLower();
}

// A hash that matches is confirmed on the keys themselves.
quint64 keyHash(const QString& name) {
    const quint64 state = kHashSeed;
    quint64 h = state;
    for (const QChar c : name) {
        char16_t u = c.unicode();
        if (u >= 0x80) return hashText(state, duplicateKey(name));  // lower-casing beyond ASCII
        if (u >= 'A' && u <= 'Z') u = char16_t(u - 'A' + 'a');
        if (u == '\\') u = '/';
        h = hashStep(h, u);
    }
    return h;
}

// All the extensions are ASCII, so a name whose extension is not cannot match.
// Each file of a walk is asked: the extension, lower-cased, is packed into
// one number and compared with the packed list, not string by string.
namespace {

constexpr quint32 pack(const char* e) {
    quint32 v = 0;
    for (int i = 0; i < 4 && e[i]; ++i) v |= quint32(quint8(e[i])) << (8 * i);
    return v;
}

constexpr auto kPacked = [] {
    std::array<quint32, std::size(kExtensionsText)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pack(kExtensionsText[i]);
    return out;
}();

}  // namespace

bool hasMusicExtension(const char* name) {
    const char* dotAt = std::strrchr(name, '.');
    if (!dotAt) return false;
    quint32 v = 0;
    int len = 0;
    for (const char* c = dotAt + 1; *c; ++c, ++len) {
        if (len == 4) return false;
        const char l = (*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : *c;
        v |= quint32(quint8(l)) << (8 * len);
    }
    if (len == 0) return false;
    return std::find(kPacked.begin(), kPacked.end(), v) != kPacked.end();
}

// Every file of a scan gets one: the usual ASCII name is keyed in one pass.
QString nameKey(const QString& name) {
    const char16_t* s = reinterpret_cast<const char16_t*>(name.utf16());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] >= 0x80) return naturalKey(name);  // lower-casing beyond ASCII
    }
    // Each run of digits gains at most two characters, its length.
    QString out(2 * n + 2, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = o;
    for (qsizetype i = 0; i < n;) {
        const char16_t c = s[i];
        if (c < u'0' || c > u'9') {
            *o++ = (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c;
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && s[j] >= u'0' && s[j] <= u'9') ++j;
        qsizetype start = i;
        while (start < j - 1 && s[start] == u'0') ++start;
        const qsizetype len = std::min<qsizetype>(j - start, 99);
        *o++ = char16_t(u'0' + len / 10);
        *o++ = char16_t(u'0' + len % 10);
        for (qsizetype k = start; k < j; ++k) *o++ = s[k];
        i = j;
    }
    out.truncate(o - begin);
    return out;
}

}  // namespace tovalin::scan_names
