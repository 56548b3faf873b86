#pragma once

#include "model/DeviceRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvarro::ui {

// The activity page's severity filter and search: an event is shown when both accept it.
struct ActivityFilter {
    std::optional<ActivitySeverity> severity; // none: every severity
    QString search;                           // used as typed; empty matches everything

    bool matches(const ActivityEvent& event) const;
    // The kept events in the store's order.
    QList<ActivityEvent> apply(const QList<ActivityEvent>& events) const;
    // What the page says when events exist but none passes: "" when nothing is filtered.
    QString noMatchText() const;
};

// "All", then one segment per severity in case order.
QStringList activityFilterSegments();
std::optional<ActivitySeverity> severityForSegment(int index);

// The row's severity label ("INFO") and its colour name.
QString severityLabel(ActivitySeverity severity);
QString severityTint(ActivitySeverity severity);

} // namespace kelvarro::ui
