/*
 * Turns the last opened source and the sort order into strings for the key-value store and back. A
 * source is written through toJsonText, which fixes the member order, and read through fromJson,
 * which gives nothing unless the text passes each check. The sort order's text form is left to
 * SortSpec. Nothing is cached here, so each getter reads the store again.
 */
#include "src/settings.h"

#include "src/platform/key_value_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tovalin {
namespace {
const QString kLastSource = QStringLiteral("lastSource");
const QString kSort = QStringLiteral("sort");
}  // namespace

QString sourceTypeName(SourceType type) {
    return type == SourceType::saf ? QStringLiteral("saf") : QStringLiteral("filesystem");
}

QJsonObject MediaSource::toJson() const {
    // QJsonObject sorts its members; the text form is written by hand where
    // the order matters (see Settings::setLastSource).
    QJsonObject o;
    o.insert(QStringLiteral("type"), sourceTypeName(type));
    o.insert(QStringLiteral("root"), root);
    o.insert(QStringLiteral("label"), label);
    return o;
}

namespace {
// JSON text with the members in the order type, root, label.
QString toJsonText(const MediaSource& s) {
    auto quote = [](const QString& v) {
        // QJsonDocument quotes a lone string correctly when wrapped in an array.
        const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        // Drops the array's brackets: the text a"b is written as ["a\"b"] and comes out as "a\"b",
        // outer quotes included.
        return QString::fromUtf8(a.mid(1, a.size() - 2));
    };
    // One arg call with three strings substitutes them in a single pass, so a folder name
    // containing %2 or %3 stays as it is; chained calls would replace it.
    return QStringLiteral("{\"type\":%1,\"root\":%2,\"label\":%3}")
        .arg(quote(sourceTypeName(s.type)), quote(s.root), quote(s.label));
}
}  // namespace

std::optional<MediaSource> MediaSource::fromJson(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue type = o.value(QStringLiteral("type"));
    const QJsonValue root = o.value(QStringLiteral("root"));
    const QJsonValue label = o.value(QStringLiteral("label"));
    // A missing member reads as undefined, which is not a string, so it is refused here too.
    if (!type.isString() || !root.isString() || !label.isString()) return std::nullopt;
    MediaSource s;
    if (type.toString() == QLatin1String("filesystem"))
        s.type = SourceType::filesystem;
    else if (type.toString() == QLatin1String("saf"))
        s.type = SourceType::saf;
    else
        return std::nullopt;
    s.root = root.toString();
    s.label = label.toString();
    return s;
}

std::optional<MediaSource> Settings::lastSource() const { return MediaSource::fromJson(_store.getString(kLastSource)); }

void Settings::setLastSource(const MediaSource& source) { _store.setString(kLastSource, toJsonText(source)); }

SortSpec Settings::sort() const { return SortSpec::parse(_store.getString(kSort)); }

void Settings::setSort(const SortSpec& spec) { _store.setString(kSort, spec.toString()); }

}  // namespace tovalin
