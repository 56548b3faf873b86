/*
 * Drives the activity page in the running window: events go into the store, the test clicks
 * segments and types a search, then reads back the rows. It is one long sequence in which the
 * events, the chosen segment and the search text stay in force from step to step, so moving a step
 * changes what later ones expect. Leaving the page clears both filters.
 */
#include "DeviceUiFixture.h"

using namespace kelvarro;
using namespace kelvarro::testing;

namespace {

class ActivityPageTest : public DeviceUiTest {
protected:
    // The rows' messages from top to bottom.
    QStringList shownMessages() const
    {
        QList<QQuickItem*> rows = findItems(page(), "eventMessage");
        // The order in which findItems returns the rows is not relied on. Their scene positions
        // give the order a person sees, which the checks for newest first need.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        QStringList messages;
        for (QQuickItem* row : rows)
            messages << row->property("text").toString();
        return messages;
    }
    // The list lays its rows out on the next frame.
    QStringList messagesOnceShown(const QStringList& expected) const
    {
        // The result of the wait is ignored on purpose: after a timeout the caller's comparison
        // fails and prints the rows really shown.
        settle([&] { return shownMessages() == expected; });
        return shownMessages();
    }
};

TEST_F(ActivityPageTest, FilterAndSearchCombineAndResetWhenThePageIsLeft)
{
    startShell();
    store->insertEvent(ActivityEvent::Severity::error, QStringLiteral("Backup failed: ADB timed out"));
    store->insertEvent(ActivityEvent::Severity::warning, QStringLiteral("Backup cancelled safely"));
    store->insertEvent(ActivityEvent::Severity::error, QStringLiteral("Preview failed: no phone"));
    ASSERT_TRUE(selectSidebarRow("activity"));
    EXPECT_EQ(page()->objectName(), "activityPage");
    ASSERT_TRUE(settle([&] { return !shownMessages().isEmpty(); }));
    // Inserted last, shown first.
    EXPECT_EQ(shownMessages().first(), "Preview failed: no phone");

    ASSERT_TRUE(click(item("segmentWarning")));
    EXPECT_EQ(messagesOnceShown({"Backup cancelled safely"}), (QStringList{"Backup cancelled safely"}));
    ASSERT_TRUE(click(item("segmentError")));
    EXPECT_EQ(messagesOnceShown({"Preview failed: no phone", "Backup failed: ADB timed out"}),
              (QStringList{"Preview failed: no phone", "Backup failed: ADB timed out"}));
    EXPECT_EQ(findItems(page(), "severityLabel").first()->property("text").toString(), "ERROR");

    // A search that finds nothing says so rather than leaving the page blank.
    EXPECT_FALSE(item("noMatchingEvents"));
    ASSERT_TRUE(click(item("searchField")));
    typeText("zzz");
    ASSERT_TRUE(settle([&] { return item("noMatchingEvents") != nullptr; }));
    EXPECT_TRUE(shownMessages().isEmpty());
    EXPECT_TRUE(
        shownTexts(item("noMatchingEvents")).contains(QStringLiteral("No Error events contain \u201Czzz\u201D")));
    // One Backspace for each letter of "zzz". The field still has the focus from the click, so
    // typing can go on without another one.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(mainWindow(), Qt::Key_Backspace);
    processEvents();
    EXPECT_FALSE(item("noMatchingEvents"));
    typeText("adb");
    EXPECT_EQ(messagesOnceShown({"Backup failed: ADB timed out"}), (QStringList{"Backup failed: ADB timed out"}));
    ASSERT_TRUE(click(item("segmentAll")));
    // Changing the segment leaves the search alone, so widening to all severities still shows the
    // one row with "ADB".
    EXPECT_EQ(messagesOnceShown({"Backup failed: ADB timed out"}), (QStringList{"Backup failed: ADB timed out"}));

    // A new event that matches appears on top.
    store->insertEvent(ActivityEvent::Severity::info, QStringLiteral("adb restarted"));
    EXPECT_EQ(messagesOnceShown({"adb restarted", "Backup failed: ADB timed out"}),
              (QStringList{"adb restarted", "Backup failed: ADB timed out"}));

    ASSERT_TRUE(selectSidebarRow("dashboard"));
    ASSERT_TRUE(selectSidebarRow("activity"));
    EXPECT_EQ(item("searchField")->property("text").toString(), "");
    EXPECT_EQ(item("severityFilter")->property("currentIndex").toInt(), 0);
    // This test inserted four events, so reaching five takes at least one from elsewhere. It also
    // shows that neither filter is still hiding rows.
    EXPECT_TRUE(settle([&] { return shownMessages().size() >= 5; }));
}

} // namespace
