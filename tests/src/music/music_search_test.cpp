// Folding and matching for the library filter.

#include "src/music/music_search.h"

#include <gtest/gtest.h>

namespace tovalin {
namespace {

TEST(MusicSearch, FoldingDropsCaseAndAccents) {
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
        EXPECT_EQ(searchFold(QString::fromUtf8(text)).toStdString(), std::string(folded));
    }
}

TEST(MusicSearch, EveryWordMustOccurInTitleArtistAlbumOrFileName) {
    MusicTrack t;
    t.title = QStringLiteral("Blue in Green");
    t.artist = QStringLiteral("Miles Davis");
    t.album = QStringLiteral("Kind of Blue");
    t.path = QStringLiteral("/music/jazz/02 take two.flac");
    const QString key = searchKeyOf(t);
    const std::pair<const char*, bool> cases[] = {
        {"blue", true},       {"MILES green", true}, {"take two", true}, {"flac", true},
        {"jazz", false},      // the folder is not searched, only the file name
        {"miles rock", false}, {"n g", true},          {"  ", true},      // no words: everything
        {"green\tmiles", true},  // a tab or a pasted line break parts words as a space does
    };
    for (const auto& [typed, match] : cases) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(searchMatches(key, searchWords(QString::fromUtf8(typed))), match);
    }
}

}  // namespace
}  // namespace tovalin
