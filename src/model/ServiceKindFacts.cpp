/*
 * Returns the fixed facts for each service kind, so that callers ask for a behaviour instead of
 * testing kinds themselves.
 */
#include "model/ServiceKindFacts.h"

namespace kelvarro {

// The one switch over every kind: a new kind fails to compile here until its facts are written.
ServiceKindFacts serviceKindFacts(ServiceKind kind)
{
    using A = ServiceAuthorization;
    // Each case names only what differs from the defaults in ServiceKindFacts: no catch-up, no
    // authorization, no folder copies, and the original's artifact type. Designated initializers
    // must follow the order in which the fields are declared.
    switch (kind) {
    case ServiceKind::localStorage:
        return {.keepsFolderCopies = true, .symbolName = "internaldrive.fill"};
    case ServiceKind::storage:
        return {.catchesUp = true, .keepsFolderCopies = true, .symbolName = "externaldrive.fill"};
    case ServiceKind::s3:
        return {.symbolName = "shippingbox.fill"};
    case ServiceKind::youtube:
        // The artifact type has to match what the transfer writes in its receipts, since the
        // deletion looks for exactly that type.
        return {.catchesUp = true,
                .authorization = A::youtube,
                .artifactType = ArtifactType::youtubePrivate,
                .symbolName = "play.rectangle.fill"};
    case ServiceKind::googlePhotos:
        return {.catchesUp = true,
                .authorization = A::googlePhotos,
                .artifactType = ArtifactType::googlePhotos,
                .symbolName = "photo.badge.arrow.down"};
    case ServiceKind::flickr:
        return {.catchesUp = true,
                .authorization = A::flickr,
                .artifactType = ArtifactType::flickr,
                .symbolName = "circle.grid.2x1.fill"};
    case ServiceKind::amazonPhotos:
        return {.symbolName = "photo.stack"};
    case ServiceKind::iCloud:
        return {.symbolName = "icloud.fill"};
    case ServiceKind::photos:
        return {
            .catchesUp = true, .artifactType = ArtifactType::photosImport, .symbolName = "photo.on.rectangle.angled"};
    case ServiceKind::neofinder:
        return {.catchesUp = true, .artifactType = ArtifactType::neofinderCatalog, .symbolName = "books.vertical.fill"};
    case ServiceKind::derivative:
        // Its copies are receipts under the video-processing destination, never under its own id.
        return {.artifactType = ArtifactType::transcodedMP4, .symbolName = "film.stack"};
    }
    // Reached only by a value outside the enumeration, which gets the plain defaults and an empty
    // symbol name.
    return {};
}

} // namespace kelvarro
