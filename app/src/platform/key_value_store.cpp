#include "src/platform/key_value_store.h"

#include "src/platform/save_temporaries.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSettings>
#include <QVariant>
#include <memory>

namespace tovalin {
namespace {

// Values are stored with explicit type tags so that a hand-edited or damaged
// file can never make a list read as a text or the other way round.
constexpr auto kListPrefix = "list:";

class SettingsStore final : public KeyValueStore {
public:
    explicit SettingsStore(const QString& path) : _path(path), _settings(_open()) {}

    std::optional<QString> getString(const QString& key) const override {
        const QVariant v = _settings->value(key);
        if (v.typeId() != QMetaType::QString) return std::nullopt;
        return v.toString();
    }

    std::optional<QStringList> getStringList(const QString& key) const override {
        const QVariant v = _settings->value(QLatin1String(kListPrefix) + key);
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
        const QVariant v = _settings->value(key);
        if (!v.isValid()) return std::nullopt;
        const QString s = v.toString();
        if (s == QLatin1String("true")) return true;
        if (s == QLatin1String("false")) return false;
        return std::nullopt;
    }

    void setString(const QString& key, const QString& value) override {
        _write([&](QSettings& s) { s.setValue(key, value); });
    }
    void setStringList(const QString& key, const QStringList& value) override {
        // Lists are kept as one JSON text: QSettings cannot tell an empty list
        // from an absent one, nor a one-element list from a text.
        _write([&](QSettings& s) {
            s.setValue(QLatin1String(kListPrefix) + key,
                       QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
        });
    }
    void setBool(const QString& key, bool value) override {
        _write([&](QSettings& s) { s.setValue(key, value ? QStringLiteral("true") : QStringLiteral("false")); });
    }
    void remove(const QString& key) override {
        _write([&](QSettings& s) {
            s.remove(key);
            s.remove(QLatin1String(kListPrefix) + key);
        });
    }

    bool writeFailing() const override { return _failing; }

private:
    std::unique_ptr<QSettings> _open() const {
        auto settings = std::make_unique<QSettings>(_path, QSettings::IniFormat);
        settings->setFallbacksEnabled(false);
        return settings;
    }

    // QSettings keeps the changes a failed sync could not write and writes
    // them with the next sync, but its status keeps the first error for
    // good. So after a failure the next write goes through a fresh object
    // that holds every value of the old one, and its status tells whether
    // this write reached the disk.
    template <typename Change>
    void _write(Change change) {
        if (_failing) {
            // Objects over one file share what they read of it, and a new one
            // reads the file again: take the values before it does.
            QMap<QString, QVariant> values;
            for (const QString& k : _settings->allKeys()) values.insert(k, _settings->value(k));
            std::unique_ptr<QSettings> fresh = _open();
            for (const QString& k : fresh->allKeys()) {
                if (!values.contains(k)) fresh->remove(k);
            }
            for (auto it = values.cbegin(); it != values.cend(); ++it) fresh->setValue(it.key(), it.value());
            _settings = std::move(fresh);
        }
        change(*_settings);
        _settings->sync();
        const bool failed = _settings->status() != QSettings::NoError;
        if (failed && !_failing) {
            qDebug().noquote() << "TVLN settings could not be written to" << _path
                               << "(is the disk full or read-only?); keeping them in memory";
        }
        _failing = failed;
    }

    QString _path;
    std::unique_ptr<QSettings> _settings;
    bool _failing = false;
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
    const QString path = QDir(folder).filePath(settingsFileName());
    // The file is replaced on every write; a crash in one leaves its
    // temporary behind.
    removeStaleSaveTemporaries(path);
    return std::make_unique<SettingsStore>(path);
}

std::unique_ptr<KeyValueStore> makeMemoryStore() { return std::make_unique<MemoryStore>(); }

}  // namespace tovalin
