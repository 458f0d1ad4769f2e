#include "src/music/music_search.h"

#include <QDir>

namespace tovalin {

QString searchFold(const QString& text) {
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) return text.toLower();
    // Decomposed, an accented letter is its base letter and a combining mark.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

QString searchKeyOf(const MusicTrack& track) {
    const QString& file = track.path.isEmpty() ? track.id : track.path;
    const qsizetype cut = std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QDir::separator()));
    QString key = track.title;
    key += QLatin1Char('\n');
    key += track.artist;
    key += QLatin1Char('\n');
    key += track.album;
    key += QLatin1Char('\n');
    key += QStringView(file).mid(cut + 1);
    return searchFold(key);
}

QStringList searchWords(const QString& typed) {
    // Any white space parts words, so that a pasted line break can never
    // join the end of one field to the start of the next.
    return searchFold(typed).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool searchMatches(const QString& key, const QStringList& words) {
    for (const QString& w : words) {
        if (!key.contains(w)) return false;
    }
    return true;
}

}  // namespace tovalin
