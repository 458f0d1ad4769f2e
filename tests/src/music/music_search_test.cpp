// Folding and matching for the library filter.

#include "src/music/music_search.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(MusicSearch, FoldingDropsCaseAndAccents) {
    // Folding can change the length: the single character Ǆ becomes the two letters dz, and the
    // ligature ﬁ becomes f and i. Positions in folded text therefore need not fit the original.
    // Punctuation such as the dash stays.
    const std::pair<const char*, const char*> cases[] = {
        {"Ångström", "angstrom"},
        {"ZOË", "zoe"},
        {"Beyoncé – Déjà Vu", "beyonce – deja vu"},
        {"Ǆemal", "dzemal"},   // a two-letter capital
        {"ﬁne", "fine"},       // a ligature
        {"Ωmega", "ωmega"},    // beyond Latin: lower-cased, kept
        {"plain ascii", "plain ascii"},
    };
    for (const auto& [text, folded] : cases) {
        SCOPED_TRACE(text);
        // Compared as UTF-8 std::string, so that a failure prints readable text.
        EXPECT_EQ(searchFold(QString::fromUtf8(text)).toStdString(), std::string(folded));
    }
}

TEST(MusicSearch, EveryWordMustOccurInTitleArtistAlbumOrFileName) {
    MusicTrack t;
    t.title = QStringLiteral("Blue in Green");
    t.artist = QStringLiteral("Miles Davis");
    t.album = QStringLiteral("Kind of Blue");
    t.path = QStringLiteral("/music/jazz/02 take two.flac");
    // The key is built once from the track and then tried against each typed text. The words may
    // come from different fields and in any order: "MILES green" takes one from the artist and one
    // from the title.
    const QString key = searchKeyOf(t);
    const std::pair<const char*, bool> cases[] = {
        {"blue", true},       {"MILES green", true}, {"take two", true}, {"flac", true},
        {"jazz", false},      // the folder is not searched, only the file name
        {"miles rock", false}, {"n g", true},          {"  ", true},      // no words: everything
        {"green\tmiles", true},  // a tab or a pasted line break parts words as a space does
    };
    for (const auto& [typed, match] : cases) {
        SCOPED_TRACE(typed);
        // The typed text is passed unfolded, so searchWords has to do the folding that lets
        // "MILES" meet the folded key. Words match as parts of words: "n g" is found because
        // "green" holds both letters.
        EXPECT_EQ(searchMatches(key, searchWords(QString::fromUtf8(typed))), match);
    }
}

TEST(MusicSearch, TheFilterMatchesAsEachTrackAloneWouldAsWordsNarrowAndWiden) {
    // Tracks whose keys share words and hold accents, other scripts, a
    // word only in the file name and words that sit at a key's edges.
    MusicTracks tracks;
    // Columns are title, artist, album and path.
    const char* const fields[][4] = {
        {"Blue in Green", "Miles Davis", "Kind of Blue", "/m/02 take two.flac"},
        {"So What", "Miles Davis", "Kind of Blue", "/m/01 so what.flac"},
        {"Ångström", "Zoë Keating", "Into the Trees", "/m/a.ogg"},
        {"Zoetrope", "", "", "/m/zoetrope.mp3"},
        {"Ωmega", "Группа", "", "/m/omega.opus"},
        {"", "", "", "/m/untitled 12.mp3"},
        {"Track 1", "Some Artist", "Album", "/m/track 1.mp3"},
        {"Track 12", "Some Artist", "Album", "/m/track 12.mp3"},
        {"Track 123", "Some Artist", "Album", "/m/track 123.mp3"},
    };
    for (const auto& f : fields) {
        MusicTrack& t = tracks.emplace_back();
        t.title = QString::fromUtf8(f[0]);
        t.artist = QString::fromUtf8(f[1]);
        t.album = QString::fromUtf8(f[2]);
        t.path = QString::fromUtf8(f[3]);
    }
    // Keys made apart from the filter, in the order of the tracks, so that index i here is the
    // index the filter reports.
    std::vector<QString> keys;
    for (const MusicTrack& t : tracks) keys.push_back(searchKeyOf(t));

    MusicFilter filter(tracks);
    EXPECT_FALSE(filter.active());
    EXPECT_EQ(filter.matches().size(), tracks.size());
    // Each text is typed over the one before, so the order decides what narrows. "track 1" leaves
    // three tracks, so "track 12" tests 3 and leaves two, and "track 123" tests 2. Going back to
    // "track 12" widens the search and has to test all nine again. "zzz" leaves none, so "zzzz"
    // tests 0.
    const struct {
        const char* typed;
        bool narrows;  // only the last matches are tested
    } steps[] = {
        {"t", false},        {"tr", true},         {"track 1", true},   {"track 12", true},
        {"track 123", true}, {"track 12", false},  {"track", false},    {"blue", false},
        {"blue kind", true}, {"kind blue", true},   {"MILES", false},    {"miles s", true},
        {"s miles", true},   {"zoe", false},       {"zoë keat", true},  {"angstrom", false},
        {"ωμ", false},       {"группа", false},    {"12", false},       {"flac", false},
        {"c\nm", false},    {"zzz", false},       {"zzzz", true},      {"", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        const QString typed = QString::fromUtf8(step.typed);
        // Taken before setText replaces the matches, since a narrowing step should test exactly
        // this many tracks.
        const std::size_t before = filter.matches().size();
        filter.setText(typed);
        std::vector<int> expect;
        const QStringList words = searchWords(typed);
        // The expected answer is found the slow way, testing every key on its own. It comes out in
        // ascending order, so the filter has to keep the order of the tracks too.
        for (int i = 0; i < int(keys.size()); ++i) {
            if (searchMatches(keys[std::size_t(i)], words)) expect.push_back(i);
        }
        EXPECT_EQ(filter.matches(), expect);
        EXPECT_EQ(filter.active(), !words.isEmpty());
        // The count of tested tracks shows whether the shortcut was taken, which the matches
        // cannot tell. With no words neither count is checked.
        if (step.narrows) {
            EXPECT_EQ(filter.lastTested(), int(before));
        } else if (!words.isEmpty()) {
            EXPECT_EQ(filter.lastTested(), int(tracks.size()));
        }
    }
    // setText compares words, not characters: the empty text of the last step and two spaces both
    // give no words, so nothing changes and it returns false.
    EXPECT_FALSE(filter.setText(QStringLiteral("  "))) << "no words, as already set";

    // New tracks under a filter: matched with the words in force.
    filter.setText(QStringLiteral("miles"));
    tracks.removeFirst();
    filter.setTracks(tracks);
    EXPECT_EQ(filter.matches(), std::vector<int>{0});
}

// The rule behind testing the last matches alone: a key that holds a new word also holds any old
// word inside it, so no track outside the old matches can come in. One new word may cover several
// old ones, as "ab" covers "a" and "b", but "b a" does not cover "ab". With no old words the rule
// holds trivially.
TEST(MusicSearch, WordsNarrowWhenEachOldWordLiesInsideANewOne) {
    const struct {
        QStringList from, to;
        bool narrows;
    } cases[] = {
        {{"t"}, {"tr"}, true},
        {{"tr"}, {"t"}, false},
        {{"blue"}, {"kind", "blue"}, true},
        {{"blue", "kind"}, {"blue"}, false},
        {{"ab"}, {"b", "a"}, false},
        {{"a", "b"}, {"ab"}, true},
        {{}, {"x"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.from.join(' ') + " -> " + c.to.join(' ')).toStdString());
        EXPECT_EQ(searchNarrows(c.from, c.to), c.narrows);
    }
}

}  // namespace
}  // namespace tovalin
