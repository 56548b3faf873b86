// Keyboard and screen reader in the real windows: what assistive technology's actions do on each
// kind of control and that every control of every page offers them, the texts a screen reader
// reads, Tab and the arrow keys through the sidebar with a visible focus ring, and a focused
// control on a long page scrolled into view.

#include "ui/support/UiFixture.h"

#include <QAccessible>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kelvarro::testing {
namespace {

class AccessibilityTest : public UiTest {
protected:
    // Starts the shell with the fake phone and shows each page of the main window, then each
    // settings pane (the first service row opened), calling `visit` on each.
    void visitEveryPage(const std::function<void(const QString&)>& visit)
    {
        startShell();
        ASSERT_TRUE(settle([&] { return !store->devices().isEmpty(); }));
        const QStringList pages{QStringLiteral("dashboard"),
                                QStringLiteral("device:") + store->devices().front().id.toString(QUuid::WithoutBraces),
                                QStringLiteral("history"), QStringLiteral("activity"), QStringLiteral("help")};
        for (const QString& key : pages) {
            mainWindow()->setProperty("selection", key);
            processEvents();
            visit(key);
        }
        ASSERT_TRUE(selectSidebarRow(QStringLiteral("settings")));
        for (const char* section : {"General", "Services & Priority", "Video Processing", "Destinations",
                                    "NAS Connections", "Offline Cache", "Coordination", "Safety", "About"}) {
            ASSERT_TRUE(click(findItem(mainWindow(), QStringLiteral("settingsRow:") + QString::fromUtf8(section))))
                << section;
            if (section == std::string_view("Services & Priority")) {
                ASSERT_TRUE(click(findItem(page(), QStringLiteral("configureButton"))));
            }
            visit(QString::fromUtf8(section));
        }
    }

    QString focusedName(QQuickWindow* window) const
    {
        QQuickItem* focused = window->activeFocusItem();
        return focused ? focused->objectName() : QString();
    }
    static bool ringShown(QQuickItem* item)
    {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == QLatin1String("focusRing"))
                return isShown(child);
        }
        return false;
    }
    void key(QQuickWindow* window, Qt::Key key)
    {
        QTest::keyClick(window, key);
        processEvents();
    }
};

// Each control counts its clicks and toggles (a menu item its triggers). No control draws one of
// the style's pictures, whose textures the software renderer keeps past the window.
const char* const kControls = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 420; height: 700; visible: true
    Column {
        Button { objectName: "button"; text: "B"; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        Button { objectName: "disabled"; text: "D"; enabled: false; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        Button { objectName: "checkable"; text: "C"; checkable: true; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        Row {
            Button { objectName: "segmentOn"; text: "On"; checkable: true; checked: true; autoExclusive: true; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
            Button { objectName: "segmentOff"; text: "Off"; checkable: true; autoExclusive: true; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        }
        ButtonGroup { id: group }
        Button { objectName: "groupOn"; text: "G1"; checkable: true; checked: true; ButtonGroup.group: group; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        ToolButton { objectName: "toolButton"; text: "T"; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        AbstractButton { objectName: "abstractButton"; text: "A"; width: 20; height: 20; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        ItemDelegate { objectName: "itemDelegate"; text: "I"; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        MenuItem { objectName: "menuItem"; text: "M"; indicator: null; arrow: null; property int clicks; property int toggles; onTriggered: ++clicks; onToggled: ++toggles }
        CheckBox { objectName: "checkBox"; text: "X"; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles; indicator: Rectangle { width: 10; height: 10 } }
        Switch { objectName: "switch"; text: "S"; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        Switch { objectName: "disabledSwitch"; text: "S2"; enabled: false; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        TabBar {
            objectName: "tabBar"
            TabButton { objectName: "firstTab"; text: "1" }
            TabButton { objectName: "secondTab"; text: "2"; property int clicks; property int toggles; onClicked: ++clicks; onToggled: ++toggles }
        }
        Slider { objectName: "slider"; from: 0; to: 10; stepSize: 1; value: 5; property int moves; onMoved: ++moves }
        ComboBox { objectName: "comboBox"; model: ["a", "b"]; indicator: null; delegate: ItemDelegate { text: modelData } }
    }
}
)";

TEST_F(AccessibilityTest, AssistiveTechnologyActsOnEveryKindOfControlAsAClickDoes)
{
    withoutPhones();
    startShell();
    QQmlComponent component(&shell->engine());
    component.setData(kControls, QUrl(QStringLiteral("qrc:/tests/controls.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(window && QTest::qWaitForWindowExposed(window));
    processEvents();
    auto control = [&](const char* name) { return findItem(window, QString::fromLatin1(name)); };

    struct Case {
        const char* control;
        QString action;
        int clicks;
        int toggles;
        std::optional<bool> checked;
    };
    const QString press = QAccessibleActionInterface::pressAction();
    const QString toggle = QAccessibleActionInterface::toggleAction();
    const Case cases[] = {
        {"button", press, 1, 0, std::nullopt},
        {"toolButton", press, 1, 0, std::nullopt},
        {"abstractButton", press, 1, 0, std::nullopt},
        {"itemDelegate", press, 1, 0, std::nullopt},
        {"menuItem", press, 1, 0, std::nullopt},
        {"disabled", press, 0, 0, std::nullopt},
        {"checkable", press, 1, 1, true},
        // A click leaves the checked button of an exclusive group checked.
        {"segmentOn", press, 1, 0, true},
        {"groupOn", press, 1, 0, true},
        {"segmentOff", press, 1, 1, true},
        {"checkBox", toggle, 1, 1, true},
        {"checkBox", press, 2, 2, false},
        {"switch", toggle, 1, 1, true},
        {"disabledSwitch", toggle, 0, 0, false},
        {"secondTab", press, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        QQuickItem* item = control(c.control);
        ASSERT_TRUE(item);
        ASSERT_TRUE(doAccessibleAction(item, c.action)) << accessibleActions(item).join(',').toStdString();
        EXPECT_EQ(item->property("clicks").toInt(), c.clicks);
        EXPECT_EQ(item->property("toggles").toInt(), c.toggles);
        if (c.checked) {
            EXPECT_EQ(item->property("checked").toBool(), *c.checked);
        }
    }
    // The exclusive neighbour gave way, and the tab bar follows its pressed tab.
    EXPECT_FALSE(control("segmentOn")->property("checked").toBool());
    EXPECT_EQ(control("tabBar")->property("currentIndex").toInt(), 1);

    // A slider steps and reports the move; a combo box opens its list.
    QQuickItem* slider = control("slider");
    ASSERT_TRUE(doAccessibleAction(slider, QAccessibleActionInterface::increaseAction()));
    EXPECT_EQ(slider->property("value").toReal(), 6);
    ASSERT_TRUE(doAccessibleAction(slider, QAccessibleActionInterface::decreaseAction()));
    EXPECT_EQ(slider->property("value").toReal(), 5);
    EXPECT_EQ(slider->property("moves").toInt(), 2);
    QQuickItem* combo = control("comboBox");
    ASSERT_TRUE(doAccessibleAction(combo, press));
    EXPECT_TRUE(qvariant_cast<QObject*>(combo->property("popup"))->property("visible").toBool());
}

// Every button, check box, switch, segment, row, picker and slider of every page and settings
// pane takes assistive technology's actions: none is left to Qt's default, which does nothing.
TEST_F(AccessibilityTest, EveryControlOfEveryPageOffersItsActions)
{
    int controls = 0;
    visitEveryPage([&](const QString& where) {
        for (QQuickItem* item : itemsBelow(mainWindow())) {
            if (!isShown(item) || !(item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
                                    item->inherits("QQuickSlider")))
                continue;
            ++controls;
            const QStringList actions = accessibleActions(item);
            EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction()) ||
                        actions.contains(QAccessibleActionInterface::increaseAction()))
                << where.toStdString() << ": " << item->objectName().toStdString() << " "
                << item->metaObject()->className() << " " << actions.join(',').toStdString();
        }
    });
    EXPECT_GT(controls, 100);
}

// The window speaks of this computer, its file manager and keyring, the archive's default
// description included (the configuration keeps it as written). Product names stay, and so does
// the other platform's name in the platform plan.
TEST_F(AccessibilityTest, NoTextNamesTheOtherPlatform)
{
    const QRegularExpression otherPlatform(QStringLiteral("\\bMac\\b|\\bmacOS\\b|\\bFinder\\b|\\bKeychain\\b"));
    visitEveryPage([&](const QString& where) {
        QStringList texts = shownTexts(mainWindow());
        for (QQuickItem* item : itemsBelow(mainWindow())) {
            if (isShown(item))
                texts << accessibleName(item) << accessibleDescription(item);
        }
        for (const QString& text : texts) {
            if (text == QLatin1String("macOS"))
                continue;
            EXPECT_FALSE(otherPlatform.match(text).hasMatch()) << where.toStdString() << ": " << text.toStdString();
        }
    });
}

TEST_F(AccessibilityTest, TabAndTheArrowKeysReachEverySidebarRowWithAVisibleRing)
{
    const CameraDevice old = offlineDevice(QStringLiteral("Old Pixel"), kStoreNow.addDays(-1));
    writeRegistry({old});
    startShell();
    ASSERT_TRUE(settle([&] { return store->devices().size() == 2; }));
    processEvents();
    QQuickWindow* window = mainWindow();
    QStringList expected{QStringLiteral("sidebarRow:dashboard")};
    for (const CameraDevice& device : store->devices())
        expected << QStringLiteral("sidebarRow:device:") + device.id.toString(QUuid::WithoutBraces);
    expected << QStringLiteral("sidebarRow:history") << QStringLiteral("sidebarRow:activity")
             << QStringLiteral("sidebarRow:help") << QStringLiteral("sidebarRow:settings");

    // Tab goes through the rows in order, each with its ring.
    QStringList reached;
    for (int i = 0; i < 20 && reached.size() < expected.size(); ++i) {
        key(window, Qt::Key_Tab);
        const QString name = focusedName(window);
        if (name.startsWith(QStringLiteral("sidebarRow:")) && !reached.contains(name)) {
            reached << name;
            EXPECT_TRUE(ringShown(window->activeFocusItem())) << name.toStdString();
        }
    }
    EXPECT_EQ(reached, expected);

    // Up and Down walk the same rows, with the ring, and stop at the ends (one press too many).
    auto walk = [&](Qt::Key direction) {
        QStringList rows{focusedName(window)};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            key(window, direction);
            EXPECT_TRUE(ringShown(window->activeFocusItem()));
            if (focusedName(window) != rows.last())
                rows << focusedName(window);
        }
        return rows;
    };
    EXPECT_EQ(walk(Qt::Key_Up), QStringList(expected.rbegin(), expected.rend()));
    EXPECT_EQ(walk(Qt::Key_Down), expected);

    // Return and Space select the focused row; a click focuses without a ring.
    key(window, Qt::Key_Up);
    key(window, Qt::Key_Return);
    EXPECT_EQ(window->property("selection").toString(), QStringLiteral("help"));
    EXPECT_EQ(page()->objectName(), QStringLiteral("helpPage"));
    key(window, Qt::Key_Up);
    key(window, Qt::Key_Space);
    EXPECT_EQ(window->property("selection").toString(), QStringLiteral("activity"));
    QQuickItem* history = findItem(window, QStringLiteral("sidebarRow:history"));
    ASSERT_TRUE(click(history));
    EXPECT_TRUE(history->hasActiveFocus());
    EXPECT_FALSE(ringShown(history));
    EXPECT_EQ(window->property("selection").toString(), QStringLiteral("history"));
}

TEST_F(AccessibilityTest, AFocusedControlOnALongPageIsScrolledIntoView)
{
    withoutPhones();
    startShell();
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("help")));
    // The page's one control, the mail link, sits below its seven sections.
    QQuickItem* link = findItem(page(), QStringLiteral("reportBugLink"));
    ASSERT_TRUE(link);
    QQuickItem* flickable = nullptr;
    for (QQuickItem* parent = link->parentItem(); parent && !flickable; parent = parent->parentItem()) {
        if (parent->inherits("QQuickFlickable"))
            flickable = parent;
    }
    ASSERT_TRUE(flickable);
    auto linkInView = [&] {
        const QRectF area = link->mapRectToItem(flickable, QRectF(0, 0, link->width(), link->height()));
        return area.top() >= 0 && area.bottom() <= flickable->height();
    };
    ASSERT_FALSE(linkInView());
    // From the clicked row, past the rows below it, to the link.
    for (int i = 0; i < 5 && !link->hasActiveFocus(); ++i)
        key(mainWindow(), Qt::Key_Tab);
    ASSERT_TRUE(link->hasActiveFocus()) << focusedName(mainWindow()).toStdString();
    EXPECT_TRUE(settle(linkInView));
    EXPECT_TRUE(ringShown(link));
}

} // namespace
} // namespace kelvarro::testing
