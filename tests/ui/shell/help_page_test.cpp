/*
 * Opens the help page from the sidebar of the running shell and checks its guide text, the mail
 * link it opens and the width of its text column. Both tests call withoutPhones() before
 * startShell(), select the help row and then look items up by object name below page(). The
 * lookups follow the selection because page() gives the page shown at that moment.
 */
#include "ui/support/UiFixture.h"

namespace kelvarro::testing {
namespace {

class HelpPageTest : public UiTest {};

TEST_F(HelpPageTest, SevenSectionsAndTheExactBugReportLink)
{
    withoutPhones();
    startShell();
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("help")));
    QQuickItem* help = page();
    ASSERT_TRUE(help);
    EXPECT_EQ(mainWindow()->title(), QStringLiteral("Help & User Guide"));
    EXPECT_TRUE(
        findText(help, QStringLiteral("Connect once. Verify every copy. Delete only when the evidence agrees.")));

    // The titles are compared as one list, so a missing, extra or reordered section fails as well
    // as a changed wording.
    QStringList titles;
    for (QQuickItem* title : findItems(help, QStringLiteral("guideSectionTitle")))
        titles.append(title->property("text").toString());
    EXPECT_EQ(titles,
              (QStringList{"The everyday one-button workflow", "Advanced actions", "Services, priority, and receipts",
                           "Android connection checklist", "When an Android tablet does not appear",
                           "Offline use and recovery", "Safety and troubleshooting"}));
    // The texts go through fromUtf8 because one of them holds curly quotes. EXPECT rather than
    // ASSERT lets one run name each missing text.
    for (const char* text :
         {"Run the large red button", "Verify & Delete Only", "Cloud visibility is locked",
          "A service applies only to media types it accepts. A video-only destination will not block deletion of a "
          "photo.",
          "Reconnect, select File transfer / Android Auto, and approve ‘Always allow from this computer.’",
          "If only Nexus 4 appears", "Interrupted deletion", "Report a bug"})
        EXPECT_TRUE(findText(help, QString::fromUtf8(text))) << text;

    QQuickItem* link = findItem(help, QStringLiteral("reportBugLink"));
    ASSERT_TRUE(link);
    EXPECT_EQ(accessibleName(link), QStringLiteral("Report a Bug…"));
    ASSERT_TRUE(click(link));
    // ASSERT, because the next line reads the first entry. That URL is compared fully encoded, so
    // the escapes for spaces (%20) and line breaks (%0A) are part of the check.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:" KELVARRO_TEST_SUPPORT_ADDRESS "?subject=Kelvarro%201.346%20bug%20report&body="
                             "Please%20describe%20what%20happened%3A%0A%0A"
                             "What%20you%20expected%3A%0A%0A"
                             "Steps%20to%20reproduce%3A%0A%0A"
                             "Device%20model%20and%20connection%20method%3A%0A%0A"
                             "Linux%20distribution%20and%20version%3A%0A%0A"
                             "Last%20visible%20error%3A%0A%0A"
                             "Please%20remove%20passwords%2C%20API%20secrets%2C%20OAuth%20tokens%2C%20personal%20paths"
                             "%2C%20and%20private%20filenames%20before%20sending."));

    ASSERT_TRUE(selectSidebarRow(QStringLiteral("dashboard")));
    EXPECT_EQ(mainWindow()->title(), QStringLiteral("Quorvel Kelvarro - automated backup"));
}

TEST_F(HelpPageTest, TheGuideColumnWrapsInANarrowWindowAndStopsAt900Points)
{
    withoutPhones();
    startShell();
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("help")));
    QQuickItem* column = findItem(page(), QStringLiteral("helpColumn"));
    ASSERT_TRUE(column);
    mainWindow()->resize(1800, 720);
    processEvents();
    // At 1800 wide the column must measure exactly 844, as 844 + 56 = 900. At 960 it must be
    // narrower than that.
    EXPECT_EQ(column->width() + 56, 900);
    mainWindow()->resize(960, 620);
    processEvents();
    EXPECT_LT(column->width() + 56, 900);
    // No paragraph is wider than the column (each wraps instead).
    for (QQuickItem* item : itemsBelow(column)) {
        // Items without a wrapMode property, without text or not shown are skipped. The right edge
        // is measured in the column's coordinates, so an indented paragraph counts with its
        // indent; half a point is left for rounding.
        if (item->property("wrapMode").isValid() && !item->property("text").toString().isEmpty() && isShown(item)) {
            EXPECT_LE(item->mapToItem(column, QPointF(item->width(), 0)).x(), column->width() + 0.5)
                << item->property("text").toString().toStdString();
        }
    }
}

} // namespace
} // namespace kelvarro::testing
