#include "src/platform/key_value_store.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSettings>
#include <QVariant>

namespace tovalin {
namespace {

// Values are stored with explicit type tags so that a hand-edited or damaged
// file can never make a list read as a text or the other way round.
constexpr auto kListPrefix = "list:";

class SettingsStore final : public KeyValueStore {
public:
    explicit SettingsStore(const QString& path) : _settings(path, QSettings::IniFormat) {
        _settings.setFallbacksEnabled(false);
    }

    std::optional<QString> getString(const QString& key) const override {
        const QVariant v = _settings.value(key);
        if (v.typeId() != QMetaType::QString) return std::nullopt;
        return v.toString();
    }

    std::optional<QStringList> getStringList(const QString& key) const override {
        const QVariant v = _settings.value(QLatin1String(kListPrefix) + key);
        if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        if (!doc.isArray()) return std::nullopt;
        QStringList out;
        for (const QJsonValue& e : doc.array()) {
            if (!e.isString()) return std::nullopt;
            out.append(e.toString());
        }
        return out;
    }

    std::optional<bool> getBool(const QString& key) const override {
        const QVariant v = _settings.value(key);
        if (!v.isValid()) return std::nullopt;
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
        return std::nullopt;
    }

    void setString(const QString& key, const QString& value) override {
        _settings.setValue(key, value);
        _settings.sync();
    }
    void setStringList(const QString& key, const QStringList& value) override {
        // Lists are kept as one JSON text: QSettings cannot tell an empty list
        // from an absent one, nor a one-element list from a text.
        _settings.setValue(QLatin1String(kListPrefix) + key,
                           QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value))
                                                 .toJson(QJsonDocument::Compact)));
        _settings.sync();
    }
    void setBool(const QString& key, bool value) override {
        _settings.setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
        _settings.sync();
    }
    void remove(const QString& key) override {
        _settings.remove(key);
        _settings.remove(QLatin1String(kListPrefix) + key);
        _settings.sync();
    }

private:
    mutable QSettings _settings;
};

class MemoryStore final : public KeyValueStore {
public:
    std::optional<QString> getString(const QString& key) const override {
        auto it = _strings.find(key);
        if (it == _strings.end()) return std::nullopt;
        return *it;
    }
    std::optional<QStringList> getStringList(const QString& key) const override {
        auto it = _lists.find(key);
        if (it == _lists.end()) return std::nullopt;
        return *it;
    }
    std::optional<bool> getBool(const QString& key) const override {
        auto it = _bools.find(key);
        if (it == _bools.end()) return std::nullopt;
        return *it;
    }
    void setString(const QString& key, const QString& value) override { _strings.insert(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { _lists.insert(key, value); }
    void setBool(const QString& key, bool value) override { _bools.insert(key, value); }
    void remove(const QString& key) override {
        _strings.remove(key);
        _lists.remove(key);
        _bools.remove(key);
    }

private:
    QMap<QString, QString> _strings;
    QMap<QString, QStringList> _lists;
    QMap<QString, bool> _bools;
};

}  // namespace

QString settingsFileName() { return QStringLiteral("settings.ini"); }

std::unique_ptr<KeyValueStore> openSettingsStore(const QString& folder) {
    QDir().mkpath(folder);
    return std::make_unique<SettingsStore>(QDir(folder).filePath(settingsFileName()));
}

std::unique_ptr<KeyValueStore> makeMemoryStore() { return std::make_unique<MemoryStore>(); }

}  // namespace tovalin
