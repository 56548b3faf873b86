#pragma once

#include "model/Configuration.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelvarro::settings {

// Which rows of the configuration panel a kind shows; "Description" and "Media" always show.
struct PanelRows {
    bool destination = false;
    bool remoteLocation = false;
    bool output = false;
    bool uploadVisibility = false;
    bool whyRequired = false;
};
PanelRows panelRows(ServiceKind kind);

QString remoteLabel(ServiceKind kind);
QString remotePlaceholder(ServiceKind kind);

// The format picker: shown titles and stored values, in order.
struct FormatChoice {
    QString title;
    QString value;
};
const QList<FormatChoice>& formatChoices();
// The picker's entry for a stored value; an absent value shows as "Keep original" and stays absent.
int formatChoiceIndex(const std::optional<QString>& outputFormat);

// The panel's edits of one service. Each returns the edited copy; the caller assigns it once.
ServiceConfiguration withMedia(ServiceConfiguration service, MediaKind kind, bool accepted);

} // namespace kelvarro::settings
