#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tovalin {

// The persistent key-value store of texts, text lists and booleans shared by
// the settings and the music subsystem. Every write is on disk when the call
// returns, so nothing is lost if the program is killed.
//
// A write that cannot reach the disk (a full disk, a read-only folder) keeps
// the value in memory, where reads find it, and the next write puts every
// value on disk again. The failure is logged once until a write succeeds.
//
// Owner thread: UI.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;

    // True from a write that did not reach the disk until one does.
    virtual bool writeFailing() const { return false; }
};

// The store kept in "settings.ini" of a folder (the app-data folder in the
// program). A file that cannot be parsed reads as empty and is left untouched
// until the next write.
std::unique_ptr<KeyValueStore> openSettingsStore(const QString& folder);

// The file name the settings store uses inside its folder.
QString settingsFileName();

// A store that lives in memory only (tests, and a fallback when no folder can
// be had).
std::unique_ptr<KeyValueStore> makeMemoryStore();

}  // namespace tovalin
