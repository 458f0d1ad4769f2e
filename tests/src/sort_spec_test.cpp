/*
 * Follows a sort order from its stored text, field:direction:seed, into a SortSpec, back to text
 * and on to an SQL ORDER BY clause. Two helpers are tested with it: naturalKey, whose keys compare
 * as plain text yet put numbers in order, and tvlRand, which SQL can call as tvl_rand once it is
 * registered on the connection.
 */
#include "src/sort_spec.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tovalin {
namespace {

TEST(SortSpecParse, FallsBackPartByPart) {
    struct Case {
        std::optional<QString> text;
        SortField field;
        bool descending;
        std::int64_t seed;
    };
    // Each part falls back alone: size:DESC:5 loses only its direction, since case matters, and
    // Name:desc:3 loses only its field. A fourth part is ignored.
    const Case cases[] = {
        {std::nullopt, SortField::folder, false, 1},
        {QString(), SortField::folder, false, 1},
        {QStringLiteral("colour"), SortField::folder, false, 1},
        {QStringLiteral("taken:desc"), SortField::taken, true, 1},
        {QStringLiteral("random:asc:12345"), SortField::random, false, 12345},
        {QStringLiteral("random:asc:x"), SortField::random, false, 1},
        {QStringLiteral("size:DESC:5"), SortField::size, false, 5},
        {QStringLiteral("Name:desc:3"), SortField::folder, true, 3},
        {QStringLiteral("random:desc:-42:extra"), SortField::random, true, -42},
        {QStringLiteral("random:desc:+7"), SortField::random, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        const SortSpec s = SortSpec::parse(c.text);
        EXPECT_EQ(s.field, c.field);
        EXPECT_EQ(s.descending, c.descending);
        EXPECT_EQ(s.seed, c.seed);
    }
}

TEST(SortSpecText, RoundTripsEveryFieldDirectionAndSeed) {
    EXPECT_EQ(SortSpec().toString(), QStringLiteral("folder:asc:1"));
    for (SortField f : kAllSortFields)
        for (bool d : {false, true})
            for (std::int64_t seed : {std::int64_t{1}, std::int64_t{-9}, INT64_MIN, INT64_MAX}) {
                // The extreme seeds would not survive a detour through a narrower integer or a
                // double.
                const SortSpec s{f, d, seed};
                EXPECT_EQ(SortSpec::parse(s.toString()), s) << s.toString().toStdString();
            }
    const SortSpec s{SortField::taken, true, 3};
    EXPECT_EQ(s.copyWith(std::nullopt, std::nullopt, 7), (SortSpec{SortField::taken, true, 7}));
}

TEST(SortSpecOrderBy, GivesTheClauseOfEachField) {
    // Each clause ends in id, which settles ties between rows equal in all else. Folder turns the
    // name parts round with it, while the other fields that list names keep them ascending.
    const std::pair<SortSpec, const char*> cases[] = {
        {{SortField::name, false, 1}, "name_key ASC, name ASC, id ASC"},
        {{SortField::taken, true, 1}, "COALESCE(taken, mtime) DESC, name_key ASC, name ASC, id ASC"},
        {{SortField::modified, true, 1}, "mtime DESC, name_key ASC, name ASC, id ASC"},
        {{SortField::created, false, 1}, "ctime ASC, name_key ASC, name ASC, id ASC"},
        {{SortField::size, true, 1}, "size DESC, name_key ASC, name ASC, id ASC"},
        {{SortField::type, true, 1}, "kind DESC, ext DESC, name_key ASC, name ASC, id ASC"},
        {{SortField::folder, true, 1}, "folder_key DESC, name_key DESC, name DESC, id DESC"},
        {{SortField::random, false, -5}, "tvl_rand(id, -5) ASC, id ASC"},
    };
    for (const auto& [spec, clause] : cases) EXPECT_EQ(spec.orderBy(), QString::fromLatin1(clause));
}

TEST(NaturalKey, OrdersNumbersByValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"IMG_0012.jpg", "img_0212.jpg"}, {"img_12.JPG", "img_0212.jpg"}, {"Photo 7", "photo 017"},
        {"a000", "a010"},                 {"2023-07-04 Trip", "042023-017-014 trip"},
    };
    // A run of digits loses its leading zeros and gets its length in two digits in front: 0012
    // becomes 02 and 12, so 0212. A run of zeros keeps one, so 000 becomes 010. Letters become
    // lower case.
    for (const auto& [in, out] : cases) EXPECT_EQ(naturalKey(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // As plain text img10 would sort before img2; with the lengths in front, img012 comes before
    // img0210.
    EXPECT_LT(naturalKey(QStringLiteral("img2")), naturalKey(QStringLiteral("img10")));
    const QString longRun(120, QLatin1Char('7'));
    // The length has only two digits, so 120 sevens are marked 99 and still kept in full.
    EXPECT_EQ(naturalKey(longRun), QStringLiteral("99") + longRun);
}

TEST(TvlRand, GivesTheWorkedValuesInSql) {
    // Under seed 1 an ascending sort puts these ids in the order 2, 3, 1.
    EXPECT_EQ(tvlRand(1, 1), 202739179585210);
    EXPECT_EQ(tvlRand(2, 1), 43872473702113);
    EXPECT_EQ(tvlRand(3, 1), 90011530532255);
    EXPECT_EQ(tvlRand(1, 2), 180358396769528);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(registerTvlRand(db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT tvl_rand(1, 2)", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(st, 0), 180358396769528);
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT tvl_rand('a', 2)", -1, &st, nullptr), SQLITE_OK);
    // Argument types are checked when the statement runs, so preparing it still succeeds.
    EXPECT_EQ(sqlite3_step(st), SQLITE_ERROR) << "a text argument must fail the statement";
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
}  // namespace tovalin
