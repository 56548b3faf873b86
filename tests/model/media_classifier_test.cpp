/*
 * Checks how a path is mapped to a media kind by its extension, and that the four extension sets
 * behind that mapping do not overlap.
 */
#include "model/MediaClassifier.h"

#include <gtest/gtest.h>

using namespace kelvarro;

TEST(MediaClassifier, KindFromTheLowerCasedExtensionOfTheLastComponent)
{
    // Only the text after the last dot of the last component counts, so "photo.jpg.txt" is judged
    // as txt and "/a.jpg/inside" has no extension. A trailing space makes "mp4 " unknown.
    const std::pair<const char*, std::optional<MediaKind>> cases[] = {
        {"/sdcard/DCIM/Camera/IMG_0001.JPG", MediaKind::photo},
        {"photo.heic", MediaKind::photo},
        {"clip.MTS", MediaKind::video},
        {"a.b.m2ts", MediaKind::video},
        {"image.DNG", MediaKind::raw},
        {"GOPR0001.GPR", MediaKind::raw},
        {"IMG_0001.AAE", MediaKind::other},
        {"GOPR0001.THM", MediaKind::other},
        {"clip.LRV", MediaKind::other},
        {"notes.txt", std::nullopt},
        {"README", std::nullopt},
        {"trailing.", std::nullopt},
        {"/a.jpg/inside", std::nullopt},
        {"photo.jpg.txt", std::nullopt},
        {"movie.mp4 ", std::nullopt},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(MediaClassifier::kindFor(QString::fromUtf8(path)), kind) << path;
}

TEST(MediaClassifier, NoExtensionBelongsToTwoSets)
{
    const QSet<QString>* sets[] = {&MediaClassifier::photos(), &MediaClassifier::raw(), &MediaClassifier::videos(),
                                   &MediaClassifier::sidecars()};
    qsizetype total = 0;
    QSet<QString> all;
    for (const QSet<QString>* set : sets) {
        total += set->size();
        all.unite(*set);
    }
    // A shared extension is counted twice in the total but once in the union: sets of 3 and 2 with
    // one in common give 5 against 4.
    EXPECT_EQ(all.size(), total);
    EXPECT_EQ(total, 30);
}
