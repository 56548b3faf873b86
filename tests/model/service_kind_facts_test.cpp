#include "model/ServiceKindFacts.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kelvarro;

// The facts every layer read from its own switch before they met in one table: which kinds the
// workflow and the catch-up run, which need an account, which keep folder copies the deletion reads
// back, the artifact each kind's receipts name and the symbol its row shows.
TEST(ServiceKindFacts, EveryKindKeepsTheFactsTheLayersUsed)
{
    using A = ServiceAuthorization;
    const struct {
        ServiceKind kind;
        bool catchesUp;
        A authorization;
        bool keepsFolderCopies;
        const char* artifactType;
        const char* symbolName;
    } expected[] = {
        {ServiceKind::localStorage, false, A::none, true, "original", "internaldrive.fill"},
        {ServiceKind::storage, true, A::none, true, "original", "externaldrive.fill"},
        {ServiceKind::s3, false, A::none, false, "original", "shippingbox.fill"},
        {ServiceKind::youtube, true, A::youtube, false, "youtube-private", "play.rectangle.fill"},
        {ServiceKind::googlePhotos, true, A::googlePhotos, false, "google-photos", "photo.badge.arrow.down"},
        {ServiceKind::flickr, true, A::flickr, false, "flickr", "circle.grid.2x1.fill"},
        {ServiceKind::amazonPhotos, false, A::none, false, "original", "photo.stack"},
        {ServiceKind::iCloud, false, A::none, false, "original", "icloud.fill"},
        {ServiceKind::photos, true, A::none, false, "photos-import", "photo.on.rectangle.angled"},
        {ServiceKind::neofinder, true, A::none, false, "neofinder-catalog", "books.vertical.fill"},
        {ServiceKind::derivative, false, A::none, false, "transcoded-mp4", "film.stack"},
    };
    const auto& kinds = RawEnumTraits<ServiceKind>::cases;
    ASSERT_EQ(std::size(expected), kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const auto& e = expected[i];
        ASSERT_EQ(e.kind, kinds[i]);
        SCOPED_TRACE(rawValue(e.kind).toStdString());
        const ServiceKindFacts facts = serviceKindFacts(e.kind);
        EXPECT_EQ(facts.catchesUp, e.catchesUp);
        EXPECT_EQ(facts.authorization, e.authorization);
        EXPECT_EQ(facts.needsAuthorization(), e.authorization != A::none);
        EXPECT_EQ(facts.keepsFolderCopies, e.keepsFolderCopies);
        EXPECT_STREQ(facts.artifactType, e.artifactType);
        EXPECT_STREQ(facts.symbolName, e.symbolName);
    }
}
