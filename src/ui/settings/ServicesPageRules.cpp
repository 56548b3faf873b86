/*
 * Turns the configured services and the state of a drag into answers the pane can act on, changing
 * neither. Page order and configuration order can differ, so a service is looked up by its id and
 * not by its row. A drag takes its text from dragPayload, and moveOnEnter then tests that text
 * against the id being dragged.
 */
#include "ui/settings/ServicesPageRules.h"

#include "platform/Uuid.h"

#include <algorithm>

namespace kelvarro::settings {

QList<ServiceConfiguration> orderedForPage(const QList<ServiceConfiguration>& services)
{
    QList<ServiceConfiguration> page;
    for (const ServiceConfiguration& service : services) {
        if (service.kind != ServiceKind::derivative)
            page.append(service);
    }
    // std::sort would be free to swap services of equal priority. A, B, C with priorities 2, 1, 1
    // come out as B, C, A.
    std::stable_sort(page.begin(), page.end(), [](const ServiceConfiguration& a, const ServiceConfiguration& b) {
        return a.priority < b.priority;
    });
    return page;
}

// Counts the entries orderedForPage leaves out: with a derivative first in the configuration, the
// service behind it has index 1 even when it is the first row.
std::optional<int> configurationIndex(const QList<ServiceConfiguration>& services, const QUuid& id)
{
    for (int i = 0; i < services.size(); ++i) {
        if (services[i].id == id)
            return i;
    }
    return std::nullopt;
}

std::optional<QString> dragPayload(const ServiceConfiguration& service)
{
    if (service.kind == ServiceKind::localStorage)
        return std::nullopt;
    return uuidString(service.id);
}

std::optional<ServiceMove> moveOnEnter(const std::optional<QUuid>& draggedServiceID, const QUuid& target,
                                       const QStringList& formats, const QString& payload)
{
    // Tested first so that the payload check below has an id to compare with; text that yields no
    // id then never matches.
    if (!draggedServiceID || *draggedServiceID == target)
        return std::nullopt;
    if (!formats.contains(QString::fromLatin1(kServiceDragFormat)))
        return std::nullopt;
    // A payload naming another service is left over from a drag that has ended.
    if (uuidFromString(payload) != draggedServiceID)
        return std::nullopt;
    return ServiceMove{*draggedServiceID, target};
}

const QList<AddServiceItem>& addServiceItems()
{
    // Built on the first call and kept, so the returned reference stays valid.
    // ServicesPanePresenter::addService takes a position in this list: 0 is storage, 8 is
    // NeoFinder.
    static const QList<AddServiceItem> items{
        {QStringLiteral("Destinations"), QStringLiteral("Storage / NAS"), QStringLiteral("externaldrive"),
         ServiceKind::storage},
        {QStringLiteral("Destinations"), QStringLiteral("YouTube"), QStringLiteral("play.rectangle.fill"),
         ServiceKind::youtube},
        {QStringLiteral("Destinations"), QStringLiteral("Google Photos"), QStringLiteral("photo.badge.arrow.down"),
         ServiceKind::googlePhotos},
        {QStringLiteral("Destinations"), QStringLiteral("Flickr"), QStringLiteral("circle.grid.2x1.fill"),
         ServiceKind::flickr},
        {QStringLiteral("Destinations"), QStringLiteral("Amazon S3"), QStringLiteral("shippingbox.fill"),
         ServiceKind::s3},
        {QStringLiteral("Destinations"), QStringLiteral("Amazon Photos"), QStringLiteral("photo.stack"),
         ServiceKind::amazonPhotos},
        {QStringLiteral("Destinations"), QStringLiteral("iCloud Drive"), QStringLiteral("icloud.fill"),
         ServiceKind::iCloud},
        {QStringLiteral("Integrations"), QStringLiteral("Apple Photos"), QStringLiteral("photo.on.rectangle.angled"),
         ServiceKind::photos},
        {QStringLiteral("Integrations"), QStringLiteral("NeoFinder"), QStringLiteral("books.vertical.fill"),
         ServiceKind::neofinder},
    };
    return items;
}

} // namespace kelvarro::settings
