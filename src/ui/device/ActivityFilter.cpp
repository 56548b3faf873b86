/*
 * Decides which events stay in the list and words the message for an empty one. It also translates
 * between severities and the page's segments, where "All" takes position 0 and so shifts each
 * severity up by one.
 */
#include "ui/device/ActivityFilter.h"

namespace kelvarro::ui {

bool ActivityFilter::matches(const ActivityEvent& event) const
{
    if (severity && *severity != event.severity)
        return false;
    return search.isEmpty() || event.message.contains(search, Qt::CaseInsensitive);
}

QList<ActivityEvent> ActivityFilter::apply(const QList<ActivityEvent>& events) const
{
    QList<ActivityEvent> kept;
    for (const ActivityEvent& event : events) {
        if (matches(event))
            kept.append(event);
    }
    return kept;
}

QString ActivityFilter::noMatchText() const
{
    if (search.isEmpty())
        return severity ? QStringLiteral("No %1 events").arg(rawValue(*severity)) : QString();
    const QString quoted = QStringLiteral("\u201C%1\u201D").arg(search);
    // One arg call fills both places at once, so a typed search of "%1" is shown as it is; chained
    // calls would replace it.
    if (severity)
        return QStringLiteral("No %1 events contain %2").arg(rawValue(*severity), quoted);
    return QStringLiteral("No events contain %1").arg(quoted);
}

QStringList activityFilterSegments()
{
    QStringList segments{QStringLiteral("All")};
    for (ActivitySeverity severity : allCases<ActivitySeverity>())
        segments << rawValue(severity);
    return segments;
}

std::optional<ActivitySeverity> severityForSegment(int index)
{
    const auto& cases = allCases<ActivitySeverity>();
    // Index 1 gives cases[0], and an index equal to the size gives the last case. "All" at 0 and
    // positions out of range give no severity, which lets every severity through.
    if (index < 1 || index > int(cases.size()))
        return std::nullopt;
    return cases[std::size_t(index - 1)];
}

QString severityLabel(ActivitySeverity severity)
{
    return rawValue(severity).toUpper();
}

QString severityTint(ActivitySeverity severity)
{
    switch (severity) {
    case ActivitySeverity::info:
        return QStringLiteral("secondary");
    case ActivitySeverity::success:
        return QStringLiteral("green");
    case ActivitySeverity::warning:
        return QStringLiteral("orange");
    case ActivitySeverity::error:
        return QStringLiteral("red");
    }
    return QStringLiteral("secondary");
}

} // namespace kelvarro::ui
