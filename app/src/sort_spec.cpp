/*
 * Converts a sort choice to and from its text form and builds the SQL ordering for it. The random
 * order calls tvl_rand inside SQLite, so registerTvlRand has to run on a connection before a query
 * with that clause is prepared there. tvlRand depends on nothing but id and seed, so keeping the
 * seed brings the same shuffle back. naturalKey makes text keys in which numbers sort by value.
 */
#include "src/sort_spec.h"

#include <QHash>
#include <QStringList>
#include <sqlite3.h>

namespace tovalin {

QString sortFieldName(SortField field) {
    switch (field) {
    case SortField::name: return QStringLiteral("name");
    case SortField::taken: return QStringLiteral("taken");
    case SortField::modified: return QStringLiteral("modified");
    case SortField::created: return QStringLiteral("created");
    case SortField::size: return QStringLiteral("size");
    case SortField::type: return QStringLiteral("type");
    case SortField::folder: return QStringLiteral("folder");
    case SortField::random: return QStringLiteral("random");
    }
    return QStringLiteral("folder");
}

SortSpec SortSpec::parse(const std::optional<QString>& text) {
    SortSpec spec;
    if (!text) return spec;
    // random:desc:42 gives the random field, descending, seed 42. An unknown name leaves folder,
    // and a second part other than desc means ascending.
    const QStringList parts = text->split(QLatin1Char(':'));
    for (SortField f : kAllSortFields) {
        if (sortFieldName(f) == parts.at(0)) {
            spec.field = f;
            break;
        }
    }
    spec.descending = parts.size() >= 2 && parts.at(1) == QLatin1String("desc");
    if (parts.size() >= 3) {
        bool ok = false;
        // toLongLong accepts surrounding blanks; a decimal integer does not.
        const QString& s = parts.at(2);
        const qlonglong v = s.toLongLong(&ok, 10);
        const bool blanks = !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
        // A number beyond 64 bits clears ok, so the default seed 1 stays.
        if (ok && !blanks) spec.seed = v;
    }
    return spec;
}

QString SortSpec::toString() const {
    return sortFieldName(field) + QLatin1Char(':') + (descending ? QLatin1String("desc") : QLatin1String("asc")) +
           QLatin1Char(':') + QString::number(seed);
}

SortSpec SortSpec::copyWith(std::optional<SortField> f, std::optional<bool> d, std::optional<std::int64_t> s) const {
    return SortSpec{f.value_or(field), d.value_or(descending), s.value_or(seed)};
}

QString SortSpec::orderBy() const {
    const QString D = descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // Rows equal in the main key stay in ascending name order even when descending; the name,
    // folder and random orders reverse completely instead.
    const QString tail = QStringLiteral(", name_key ASC, name ASC, id ASC");
    switch (field) {
    case SortField::name: return QStringLiteral("name_key %1, name %1, id %1").arg(D);
    case SortField::taken: return QStringLiteral("COALESCE(taken, mtime) %1").arg(D) + tail;
    case SortField::modified: return QStringLiteral("mtime %1").arg(D) + tail;
    case SortField::created: return QStringLiteral("ctime %1").arg(D) + tail;
    case SortField::size: return QStringLiteral("size %1").arg(D) + tail;
    case SortField::type: return QStringLiteral("kind %1, ext %1").arg(D) + tail;
    case SortField::folder: return QStringLiteral("folder_key %1, name_key %1, name %1, id %1").arg(D);
    case SortField::random: return QStringLiteral("tvl_rand(id, %1) %2, id %2").arg(seed).arg(D);
    }
    return QString();
}

std::size_t qHash(const SortSpec& spec, std::size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(spec.field), spec.descending, spec.seed);
}

QString naturalKey(const QString& s) {
    const QString lower = s.toLower();
    QString out;
    out.reserve(lower.size() + 8);
    const qsizetype n = lower.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = lower.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < n && lower.at(j) >= QLatin1Char('0') && lower.at(j) <= QLatin1Char('9')) ++j;
        // Leading zeros are skipped up to the last digit, so 007 and 7 both give 017, and 000
        // gives 010.
        qsizetype start = i;
        while (start < j - 1 && lower.at(start) == QLatin1Char('0')) ++start;
        // Capped to fit two digits; longer runs keep all their digits and compare as text.
        const qsizetype len = std::min<qsizetype>(j - start, 99);
        // img2 becomes img012 and img10 becomes img0210: the lengths 01 and 02 decide before the
        // digits are compared.
        out.append(QLatin1Char(static_cast<char>('0' + len / 10)));
        out.append(QLatin1Char(static_cast<char>('0' + len % 10)));
        out.append(QStringView(lower).mid(start, j - start));
        i = j;
    }
    return out;
}

std::int64_t tvlRand(std::int64_t id, std::int64_t seed) {
    // Wrap-around arithmetic on unsigned values, shifts made arithmetic as on
    // signed 64-bit integers.
    constexpr std::uint64_t M = (std::uint64_t{1} << 48) - 1;
    auto sar = [](std::uint64_t v, int n) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v) >> n); };
    // Each step keeps the low 48 bits, so x is never negative when shifted. Odd multipliers and
    // xor-shifts are reversible modulo 2^48, so under one seed two ids share a rank only if they
    // differ by a multiple of 2^48.
    std::uint64_t x = (static_cast<std::uint64_t>(id) * 0x9E3779B1ull + static_cast<std::uint64_t>(seed) * 0x85EBCA77ull) & M;
    x = ((x ^ sar(x, 15)) * 0x2C1B3C6Dull) & M;
    x = ((x ^ sar(x, 12)) * 0x297A2D39ull) & M;
    return static_cast<std::int64_t>((x ^ sar(x, 15)) & ((std::uint64_t{1} << 53) - 1));
}

namespace {
void tvlRandSql(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // NULL, text and real arguments end the query with an error instead of being converted.
    if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_type(argv[1]) != SQLITE_INTEGER) {
        sqlite3_result_error(ctx, "tvl_rand needs two integers", -1);
        return;
    }
    sqlite3_result_int64(ctx, tvlRand(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])));
}
}  // namespace

int registerTvlRand(sqlite3* db) {
    // Deterministic lets SQLite reuse a result for equal arguments; direct-only keeps the function
    // out of views and triggers.
    return sqlite3_create_function_v2(db, "tvl_rand", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                                      nullptr, &tvlRandSql, nullptr, nullptr, nullptr);
}

}  // namespace tovalin
