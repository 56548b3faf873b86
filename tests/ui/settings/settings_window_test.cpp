/*
 * Checks the list of settings sections and the separate settings window that shows it. The first
 * test compares enum, raw values, rows and pane addresses without a window. The others open the
 * window through the shell, then click or press keys and read the result from properties of the
 * QML items. A row's selected and key properties tell which section is open, and the window has to
 * keep its own selection apart from the settings page in the main window.
 */
#include "ui/settings/SettingsSection.h"
#include "ui/support/UiFixture.h"

#include <QTest>

namespace kelvarro::testing {
namespace {

using ui::SettingsSection;

// The expected titles in display order. They are compared with the raw values, the row titles, the
// accessible names and the keys reached by arrow, so renaming or moving a section changes all of
// these.
const QStringList kTitles{"General",       "Services & Priority", "Video Processing", "Destinations", "NAS Connections",
                          "Offline Cache", "Coordination",        "Safety",           "About"};

TEST(SettingsSection, TitlesAreExactIdentities)
{
    QStringList titles;
    for (SettingsSection section : allCases<SettingsSection>())
        titles.append(rawValue(section));
    EXPECT_EQ(titles, kTitles);
    EXPECT_EQ(fromRawValue<SettingsSection>(QStringLiteral("NAS Connections")), SettingsSection::networkStorage);
    // The lookup is exact: other capitals, a trailing space or an empty text find no section.
    for (const char* text : {"nas connections", "NAS Connections ", "NAS connections", ""})
        EXPECT_FALSE(fromRawValue<SettingsSection>(QString::fromUtf8(text)).has_value()) << text;

    const ui::SettingsSections sections;
    QStringList rowTitles;
    for (const ui::SettingsSectionRow& row : sections.all())
        rowTitles.append(row.title);
    EXPECT_EQ(rowTitles, kTitles);
    // Takes the last row, which also fixes About at the end of the list.
    const ui::SettingsSectionRow about = sections.all().constLast();
    EXPECT_EQ(about.icon, QStringLiteral("info.circle"));
    EXPECT_EQ(about.pane, QUrl(QStringLiteral("qrc:/ui/settings/AboutView.qml")));
    EXPECT_EQ(sections.paneFor(QStringLiteral("About")), QUrl(QStringLiteral("qrc:/ui/settings/AboutView.qml")));
    // No section: the Services & Priority pane.
    EXPECT_EQ(sections.paneFor(QString()), QUrl(QStringLiteral("qrc:/ui/settings/ServicesSettingsView.qml")));
}

// Finds the sidebar rows by the object name prefix \"settingsRow:\", which the main window's page
// and the settings window share. The caller picks one of them by passing its root item.
class SettingsWindowTest : public UiTest {
protected:
    // Reads the accessible names of the visible rows, so it checks what a screen reader is given
    // along with the order.
    QStringList rowTitles(QQuickItem* root)
    {
        QStringList titles;
        for (QQuickItem* item : itemsBelow(root)) {
            if (item->objectName().startsWith(QStringLiteral("settingsRow:")) && isShown(item))
                titles.append(accessibleName(item));
        }
        return titles;
    }
    // Returns the key of the first selected row, or an empty string when no row is highlighted.
    QString selectedRow(QQuickItem* root)
    {
        for (QQuickItem* item : itemsBelow(root)) {
            if (item->objectName().startsWith(QStringLiteral("settingsRow:")) && item->property("selected").toBool())
                return item->property("key").toString();
        }
        return {};
    }
};

TEST_F(SettingsWindowTest, FixedWindowWithNineRowsAndItsOwnSelection)
{
    withoutPhones();
    startShell();
    shell->openSettingsWindow();
    QQuickWindow* window = shell->settingsWindow();
    // Waits until the window is really on screen before its size and items are read.
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(760, 600));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(760, 600));
    EXPECT_EQ(window->maximumSize(), QSize(760, 600));
    EXPECT_EQ(rowTitles(window->contentItem()), kTitles);
    EXPECT_EQ(selectedRow(window->contentItem()), QStringLiteral("Services & Priority"));
    EXPECT_TRUE(findText(window->contentItem(), QStringLiteral("Settings")));
    // Each window's title is the navigation title of the pane it shows.
    EXPECT_EQ(window->title(), QStringLiteral("Services"));

    QStringList icons;
    for (QQuickItem* item : itemsBelow(findItem(window, QStringLiteral("settingsSidebar")))) {
        // Picks out the row icons by their symbol property. Plain image items, empty symbols and
        // items with an object name are left out, so that an icon is not counted twice. Comparing
        // with a QByteArray compares the class name's characters and not two pointers.
        if (item->property("symbol").isValid() && item->metaObject()->className() != QByteArray("QQuickImage") &&
            !item->property("symbol").toString().isEmpty() && item->objectName().isEmpty())
            icons.append(item->property("symbol").toString());
    }
    EXPECT_EQ(icons, (QStringList{"gear", "point.3.connected.trianglepath.dotted", "film.stack", "externaldrive",
                                  "network", "internaldrive", "point.3.filled.connected.trianglepath.dotted",
                                  "lock.shield", "info.circle"}));

    // Choosing About in the window leaves the main window's settings page at its own section.
    ASSERT_TRUE(click(findItem(window, QStringLiteral("settingsRow:About"))));
    // The click changes the highlight, the pane's source and the window title together.
    EXPECT_EQ(selectedRow(window->contentItem()), QStringLiteral("About"));
    EXPECT_EQ(findItem(window, QStringLiteral("settingsPane"))->property("source").toUrl(),
              QUrl(QStringLiteral("qrc:/ui/settings/AboutView.qml")));
    EXPECT_EQ(window->title(), QStringLiteral("About"));
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("settings")));
    // The page in the main window still has its own starting section, although the settings window
    // now shows About.
    EXPECT_EQ(selectedRow(page()), QStringLiteral("Services & Priority"));
    EXPECT_EQ(mainWindow()->title(), QStringLiteral("Services"));
    ASSERT_TRUE(click(findItem(page(), QStringLiteral("settingsRow:General"))));
    EXPECT_EQ(selectedRow(page()), QStringLiteral("General"));
    EXPECT_EQ(mainWindow()->title(), QStringLiteral("General"));
    // The other direction: choosing General on the page leaves the window at About.
    EXPECT_EQ(selectedRow(window->contentItem()), QStringLiteral("About"));
    EXPECT_EQ(window->title(), QStringLiteral("About"));

    // No highlighted row: the Services & Priority pane.
    page()->setProperty("selection", QString());
    // Lets the page react to the changed property before its rows and pane are read.
    processEvents();
    EXPECT_EQ(selectedRow(page()), QString());
    // The pane stays filled even without a highlight, as paneFor() gives the same answer for an
    // empty title.
    EXPECT_EQ(findItem(page(), QStringLiteral("settingsPane"))->property("source").toUrl(),
              QUrl(QStringLiteral("qrc:/ui/settings/ServicesSettingsView.qml")));

    // Closed and opened again, the window starts at Services & Priority.
    window->close();
    processEvents();
    shell->openSettingsWindow();
    ASSERT_TRUE(shell->settingsWindow());
    // Asks the shell for the window again, because the earlier pointer belongs to the window that
    // was closed.
    EXPECT_EQ(selectedRow(shell->settingsWindow()->contentItem()), QStringLiteral("Services & Priority"));
}

TEST_F(SettingsWindowTest, SectionsFollowTheArrowsAndOpenWithReturnOrSpace)
{
    withoutPhones();
    startShell();
    shell->openSettingsWindow();
    QQuickWindow* window = shell->settingsWindow();
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    // Gives the key of the focused row, or an empty string when nothing in the window has the
    // focus.
    auto focused = [&] {
        QQuickItem* item = window->activeFocusItem();
        return item ? item->property("key").toString() : QString();
    };
    auto key = [&](Qt::Key key) {
        QTest::keyClick(window, key);
        processEvents();
    };

    QQuickItem* general = findItem(window, QStringLiteral("settingsRow:General"));
    // The click both opens General and gives its row the focus, from which the arrows start.
    ASSERT_TRUE(click(general));
    QStringList reached{focused()};
    // Presses Down nine times where eight are enough to get from General to About. A press that
    // does not move the focus adds nothing, so the list matches only if the last press stays on
    // About and does not wrap round to General.
    for (int i = 0; i < kTitles.size(); ++i) {
        key(Qt::Key_Down);
        if (focused() != reached.last())
            reached << focused();
    }
    EXPECT_EQ(reached, kTitles);
    // The arrows move the focus alone; the open section changes only on Return or Space.
    EXPECT_EQ(selectedRow(window->contentItem()), QStringLiteral("General"));

    key(Qt::Key_Return);
    EXPECT_EQ(selectedRow(window->contentItem()), QStringLiteral("About"));
    EXPECT_TRUE(findItem(window, QStringLiteral("aboutPane")));
    // Two steps up from About pass Safety and reach Coordination, which Space then opens.
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Space);
    EXPECT_EQ(selectedRow(window->contentItem()), QStringLiteral("Coordination"));
    EXPECT_TRUE(findItem(window, QStringLiteral("coordinationPane")));
}

} // namespace
} // namespace kelvarro::testing
