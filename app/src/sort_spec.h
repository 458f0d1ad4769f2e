#pragma once

#include <QString>
#include <cstdint>
#include <optional>

struct sqlite3;

namespace tovalin {

// The text form uses these names exactly; the values are the indexes.
// Values and pure functions: any thread.
enum class SortField { name = 0, taken = 1, modified = 2, created = 3, size = 4, type = 5, folder = 6, random = 7 };

QString sortFieldName(SortField field);
inline constexpr SortField kAllSortFields[] = {SortField::name, SortField::taken, SortField::modified,
                                              SortField::created, SortField::size, SortField::type,
                                              SortField::folder, SortField::random};

struct SortSpec {
    SortField field = SortField::folder;
    bool descending = false;
    std::int64_t seed = 1;

    // Never fails: anything it cannot read falls back to the default parts.
    static SortSpec parse(const std::optional<QString>& text);

    QString toString() const;
    SortSpec copyWith(std::optional<SortField> field = std::nullopt, std::optional<bool> descending = std::nullopt,
                      std::optional<std::int64_t> seed = std::nullopt) const;
    // The ORDER BY clause without the words ORDER BY; always ends with id so
    // the order is total.
    QString orderBy() const;

    friend bool operator==(const SortSpec&, const SortSpec&) = default;
};

std::size_t qHash(const SortSpec& spec, std::size_t seed = 0) noexcept;

// Natural-order key: digit runs become a two-digit length then the digits, so
// that img2 sorts before img10 when keys are compared as text.
QString naturalKey(const QString& s);

// The seeded pseudo-random rank behind the random order.
std::int64_t tvlRand(std::int64_t id, std::int64_t seed);

// Registers tvl_rand(id, seed) on a connection; gives the SQLite result code.
int registerTvlRand(sqlite3* db);

}  // namespace tovalin
