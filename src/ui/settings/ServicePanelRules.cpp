#include "ui/settings/ServicePanelRules.h"

namespace kelvarro::settings {

PanelRows panelRows(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::localStorage: return {.destination = true, .output = true, .whyRequired = true};
    case ServiceKind::storage: return {.destination = true, .output = true};
    case ServiceKind::s3: return {.remoteLocation = true};
    case ServiceKind::youtube: return {.remoteLocation = true, .output = true, .uploadVisibility = true};
    case ServiceKind::googlePhotos: return {.remoteLocation = true, .uploadVisibility = true};
    case ServiceKind::flickr: return {.remoteLocation = true, .uploadVisibility = true};
    case ServiceKind::amazonPhotos: return {.remoteLocation = true};
    case ServiceKind::iCloud: return {.destination = true, .remoteLocation = true, .output = true};
    case ServiceKind::photos:
    case ServiceKind::neofinder: return {};
    case ServiceKind::derivative: return {.destination = true, .output = true};
    }
    return {};
}

QString remoteLabel(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::s3: return QStringLiteral("Bucket / prefix");
    case ServiceKind::youtube: return QStringLiteral("Playlist");
    case ServiceKind::googlePhotos:
    case ServiceKind::flickr:
    case ServiceKind::amazonPhotos: return QStringLiteral("Album");
    case ServiceKind::iCloud: return QStringLiteral("Cloud folder");
    case ServiceKind::localStorage:
    case ServiceKind::storage:
    case ServiceKind::photos:
    case ServiceKind::neofinder:
    case ServiceKind::derivative: return {};
    }
    return {};
}

QString remotePlaceholder(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::s3: return QStringLiteral("s3://bucket/prefix");
    case ServiceKind::youtube:
    case ServiceKind::googlePhotos:
    case ServiceKind::flickr:
    case ServiceKind::amazonPhotos: return QStringLiteral("Kelvarro");
    case ServiceKind::iCloud: return QStringLiteral("iCloud Drive/Kelvarro");
    case ServiceKind::localStorage:
    case ServiceKind::storage:
    case ServiceKind::photos:
    case ServiceKind::neofinder:
    case ServiceKind::derivative: return {};
    }
    return {};
}

const QList<FormatChoice>& formatChoices()
{
    static const QList<FormatChoice> choices{
        {QStringLiteral("Keep original"), QStringLiteral("Original")},
        {QStringLiteral("MP4"), QStringLiteral("MP4")},
        {QStringLiteral("FLAC"), QStringLiteral("FLAC")},
    };
    return choices;
}

int formatChoiceIndex(const std::optional<QString>& outputFormat)
{
    if (!outputFormat)
        return 0;
    const QList<FormatChoice>& choices = formatChoices();
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].value == *outputFormat)
            return i;
    }
    // A value the picker does not offer selects nothing rather than pretending to be one.
    return -1;
}

ServiceConfiguration withMedia(ServiceConfiguration service, MediaKind kind, bool accepted)
{
    if (accepted)
        service.acceptedMedia.insert(kind);
    else
        service.acceptedMedia.erase(kind);
    return service;
}

} // namespace kelvarro::settings
