/*
 * Turns a destination rule's media kind and enabled flag into a row's title, icon name and
 * opacity; a kind outside the switch gets an empty icon name.
 */
#include "ui/settings/DestinationRules.h"

namespace kelvarro::settings {

QString destinationTitle(MediaKind kind)
{
    return rawValue(kind);
}

QString destinationIcon(MediaKind kind)
{
    switch (kind) {
    case MediaKind::photo:
        return QStringLiteral("photo");
    case MediaKind::raw:
        return QStringLiteral("camera.aperture");
    case MediaKind::video:
        return QStringLiteral("film");
    case MediaKind::other:
        return QStringLiteral("doc");
    }
    return {};
}

double destinationOpacity(const DestinationRule& rule)
{
    return rule.enabled ? 1.0 : 0.55;
}

} // namespace kelvarro::settings
