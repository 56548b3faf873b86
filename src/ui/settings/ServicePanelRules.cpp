/*
 * Decides which rows and texts the configuration panel has for a service kind, and maps a stored
 * output format to the picker. A single switch in panelOf holds a kind's row flags next to its
 * remote-location texts, and the public lookups each take their part of that result, so flags and
 * texts are edited together. Nothing is kept between calls except the constant list of format
 * choices.
 */
#include "ui/settings/ServicePanelRules.h"

namespace kelvarro::settings {

namespace {

// A kind's panel in one place: its rows and the texts of its remote-location row.
struct Panel {
    PanelRows rows;
    const char* remoteLabel = nullptr; // none: the kind has no remote-location row
    const char* remotePlaceholder = nullptr;
};

// Flags not named in a case stay false and texts stay null. For iCloud, destination,
// remoteLocation and output are true while uploadVisibility and whyRequired are false.
Panel panelOf(ServiceKind kind)
{
    switch (kind) {
    case ServiceKind::localStorage:
        return {.rows = {.destination = true, .output = true, .whyRequired = true}};
    case ServiceKind::storage:
        return {.rows = {.destination = true, .output = true}};
    case ServiceKind::s3:
        return {.rows = {.remoteLocation = true},
                .remoteLabel = "Bucket / prefix",
                .remotePlaceholder = "s3://bucket/prefix"};
    case ServiceKind::youtube:
        return {.rows = {.remoteLocation = true, .output = true, .uploadVisibility = true},
                .remoteLabel = "Playlist",
                .remotePlaceholder = "Kelvarro"};
    case ServiceKind::googlePhotos:
    case ServiceKind::flickr:
        return {.rows = {.remoteLocation = true, .uploadVisibility = true},
                .remoteLabel = "Album",
                .remotePlaceholder = "Kelvarro"};
    case ServiceKind::amazonPhotos:
        return {.rows = {.remoteLocation = true}, .remoteLabel = "Album", .remotePlaceholder = "Kelvarro"};
    case ServiceKind::iCloud:
        return {.rows = {.destination = true, .remoteLocation = true, .output = true},
                .remoteLabel = "Cloud folder",
                .remotePlaceholder = "iCloud Drive/Kelvarro"};
    // These kinds have none of the optional rows.
    case ServiceKind::photos:
    case ServiceKind::neofinder:
        return {};
    case ServiceKind::derivative:
        return {.rows = {.destination = true, .output = true}};
    }
    // The switch has no default, so a compiler that checks enum switches can report a kind without
    // a case; such a value gets an empty panel.
    return {};
}

QString textOrNone(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

PanelRows panelRows(ServiceKind kind)
{
    return panelOf(kind).rows;
}

QString remoteLabel(ServiceKind kind)
{
    return textOrNone(panelOf(kind).remoteLabel);
}

QString remotePlaceholder(ServiceKind kind)
{
    return textOrNone(panelOf(kind).remotePlaceholder);
}

const QList<FormatChoice>& formatChoices()
{
    // Positions in this list are what formatChoiceIndex returns. "Keep original" has to stay
    // first, because an absent format is answered with a fixed 0.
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
        // The comparison is exact, including case: "FLAC" gives 2, while "flac" finds no entry and
        // gives -1.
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
