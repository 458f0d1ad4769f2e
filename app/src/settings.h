#pragma once

#include "src/sort_spec.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tovalin {

class KeyValueStore;

enum class SourceType { filesystem = 0, saf = 1 };

QString sourceTypeName(SourceType type);

// What the user opened: a folder, or (Android) a granted document tree.
// Owner thread: UI.
struct MediaSource {
    SourceType type = SourceType::filesystem;
    QString root;   // exactly as chosen
    QString label;  // shown when no item is

    // Identifies the source; the index file name is derived from it, so two
    // sources that differ only in label share one index.
    QString key() const { return sourceTypeName(type) + QLatin1Char('|') + root; }

    QJsonObject toJson() const;
    // None for anything that is not exactly the stored form.
    static std::optional<MediaSource> fromJson(const std::optional<QString>& text);

    friend bool operator==(const MediaSource&, const MediaSource&) = default;
};

// The application's own persistent state over the shared key-value store.
// Reading never fails; writes are on disk when they return.
class Settings {
public:
    explicit Settings(KeyValueStore& store) : _store(store) {}

    std::optional<MediaSource> lastSource() const;
    void setLastSource(const MediaSource& source);

    SortSpec sort() const;
    void setSort(const SortSpec& spec);

    KeyValueStore& store() const { return _store; }

private:
    KeyValueStore& _store;
};

}  // namespace tovalin
