/*
 * Checks ActivityFilter, which narrows a list of events by an optional severity and a search text,
 * and the labels that go with it. Tables of cases run apply() and noMatchText() against exact
 * results, and the last test covers the step from segment position to severity. No severity and an
 * empty search both mean no restriction.
 */
#include "ui/device/ActivityFilter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace kelvarro;
using namespace kelvarro::ui;

namespace {

ActivityEvent event(ActivitySeverity severity, const char* message)
{
    ActivityEvent e;
    e.id = QUuid::createUuid();
    e.severity = severity;
    e.message = QString::fromUtf8(message);
    return e;
}

// Keeps the order of the events, so the comparisons also notice a filter that reorders them.
QStringList messages(const QList<ActivityEvent>& events)
{
    QStringList result;
    for (const ActivityEvent& e : events)
        result << e.message;
    return result;
}

TEST(ActivityFilter, SeverityAndSearchCombine)
{
    using S = ActivitySeverity;
    const QList<ActivityEvent> events{
        event(S::error, "Android discovery failed: ADB timed out"),
        event(S::warning, "Configuration warning: no archive"),
        event(S::error, "Backup failed: disk full"),
        event(S::success, "Detected 1 authorized Android device"),
        event(S::info, "Info about nothing"),
        event(S::warning, "Backup cancelled safely"),
    };
    struct Case {
        std::optional<S> severity;
        const char* search;
        QStringList expected;
    };
    // Both conditions must hold, and the search ignores case. With error and "backup" one event is
    // left, although a warning contains the word too. "ERROR" finds nothing, because no message
    // contains it. A lone space keeps the whole list, as each message has a space in it.
    const Case cases[] = {
        {std::nullopt, "", messages(events)},
        {S::warning, "", {"Configuration warning: no archive", "Backup cancelled safely"}},
        {std::nullopt, "adb", {"Android discovery failed: ADB timed out"}},
        {S::error, "backup", {"Backup failed: disk full"}},
        {S::success, "backup", {}},
        {std::nullopt, "warning", {"Configuration warning: no archive"}}, // the severity text is not searched
        {std::nullopt, "ERROR", {}},
        {std::nullopt, " ", messages(events)},
    };
    for (const Case& c : cases) {
        const ActivityFilter filter{c.severity, QString::fromUtf8(c.search)};
        EXPECT_EQ(messages(filter.apply(events)), c.expected) << "search '" << c.search << "'";
    }
    EXPECT_TRUE((ActivityFilter{S::error, "x"}.apply({}).isEmpty()));
}

TEST(ActivityFilter, NoMatchTextNamesWhatFilteredEverythingOut)
{
    using S = ActivitySeverity;
    struct Case {
        std::optional<S> severity;
        const char* search;
        const char* expected;
    };
    // The search is quoted exactly as typed, so a lone space still counts as a search. The "%1"
    // row matters because QString::arg uses the same mark as its placeholder: typed text must not
    // be taken for one.
    const Case cases[] = {
        {std::nullopt, "", ""},
        {S::warning, "", "No Warning events"},
        {std::nullopt, "adb", "No events contain \u201Cadb\u201D"},
        {S::error, "%1 disk", "No Error events contain \u201C%1 disk\u201D"},
        {std::nullopt, " ", "No events contain \u201C \u201D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ((ActivityFilter{c.severity, QString::fromUtf8(c.search)}.noMatchText()),
                  QString::fromUtf8(c.expected))
            << "search '" << c.search << "'";
}

TEST(ActivityFilter, SegmentsAndLabels)
{
    EXPECT_EQ(activityFilterSegments(), (QStringList{"All", "Info", "Success", "Warning", "Error"}));
    // Segment 0 is "All" and the severities follow from 1, so 3 is warning. The last segment is 4;
    // index 5 lies beyond it and gives no severity.
    EXPECT_EQ(severityForSegment(0), std::nullopt);
    EXPECT_EQ(severityForSegment(3), ActivitySeverity::warning);
    EXPECT_EQ(severityForSegment(5), std::nullopt);
    EXPECT_EQ(severityLabel(ActivitySeverity::info), "INFO");
    EXPECT_EQ(severityTint(ActivitySeverity::error), "red");
    EXPECT_EQ(severityTint(ActivitySeverity::success), "green");
}

} // namespace
