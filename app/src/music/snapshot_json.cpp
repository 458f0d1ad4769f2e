#include "src/music/snapshot_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <charconv>
#include <cmath>
#include <limits>

namespace tovalin {
namespace {

QString compact(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A JSON string literal; QJsonDocument does the escaping.
QString jsonString(const QString& text) {
    const QString wrapped = compact(QJsonArray{text});
    return wrapped.mid(1, wrapped.size() - 2);
}

// The shortest text that reads back as the same double.
QString shortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// Always with a fraction or an exponent, so that the value reads as a real
// (0.0, 1.0); JSON has no NaN or infinity, so those give `fallback`.
QString jsonReal(double value, double fallback) {
    if (!std::isfinite(value)) value = fallback;
    QString text = shortest(value);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
    return text;
}

QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 1e15) return QString::number(qint64(d));
        return shortest(d);
    }
    case QJsonValue::Array: return compact(value.toArray());
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Undefined: break;
    }
    return QString();
}

int integerPart(double d) {
    const double t = std::trunc(d);
    if (t <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (t >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(t);
}

// A member that is absent (or null) leaves `ok` alone and gives none; one of
// another type than `type` clears `ok`.
std::optional<QJsonValue> member(const QJsonObject& object, const char* key, QJsonValue::Type type, bool& ok) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (value.type() != type) {
        ok = false;
        return std::nullopt;
    }
    return value;
}

}  // namespace

QString snapshotToJson(const QueueSnapshot& s) {
    QJsonArray queue;
    for (const QString& id : s.queue) queue.append(id);
    // Tenths at most: the controller already cuts the position, this keeps
    // the written text short whatever it is handed.
    const double position = std::isfinite(s.position) ? std::round(s.position * 10.0) / 10.0 : 0.0;
    return QStringLiteral("{\"queue\":") + compact(queue) +
           QStringLiteral(",\"trackId\":") + jsonString(s.trackId) +
           QStringLiteral(",\"index\":") + QString::number(s.index) +
           QStringLiteral(",\"position\":") + jsonReal(position, 0.0) +
           QStringLiteral(",\"shuffle\":") + (s.shuffle ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(",\"repeat\":") + jsonString(repeatModeName(s.repeat)) +
           QStringLiteral(",\"volume\":") + jsonReal(s.volume, 0.9) + QLatin1Char('}');
}

std::optional<QueueSnapshot> snapshotFromJson(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();

    bool ok = true;
    QueueSnapshot s;
    if (const auto queue = member(o, "queue", QJsonValue::Array, ok)) {
        for (const QJsonValue& element : queue->toArray()) s.queue.append(textForm(element));
    }
    if (const auto v = member(o, "trackId", QJsonValue::String, ok)) s.trackId = v->toString();
    if (const auto v = member(o, "index", QJsonValue::Double, ok)) s.index = integerPart(v->toDouble());
    if (const auto v = member(o, "position", QJsonValue::Double, ok)) s.position = v->toDouble();
    if (const auto v = member(o, "shuffle", QJsonValue::Bool, ok)) s.shuffle = v->toBool();
    if (const auto v = member(o, "volume", QJsonValue::Double, ok)) s.volume = v->toDouble();
    if (!ok) return std::nullopt;
    s.repeat = repeatModeFromName(o.value(QLatin1String("repeat")).toString()).value_or(RepeatMode::off);
    return s;
}

}  // namespace tovalin
