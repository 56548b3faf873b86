#include "ui/support/UiFixture.h"

#include "engine/FileFixtures.h"
#include "platform/FileSystemIdentity.h"
#include "storage/Database.h"
#include "support/LoopDisks.h"

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <QThread>

#include <mutex>

namespace kelvarro::testing {
namespace {

// Before any thread starts: the disks and views below are mounted in this process's namespace.
const bool kMountsArePrivate = enterPrivateMountNamespace();

// The services pane in the settings window, over the real store with the fake providers.
class ServicesPaneTest : public UiTest {
protected:
    QQuickItem* openPane()
    {
        withoutPhones();
        startShell();
        shell->openSettingsWindow();
        window = shell->settingsWindow();
        EXPECT_TRUE(window && QTest::qWaitForWindowExposed(window));
        processEvents();
        return findItem(window, QStringLiteral("servicesSettingsView"));
    }
    QQuickItem* list() { return findItem(window, QStringLiteral("serviceList")); }
    // The row of a service, scrolled into view.
    QQuickItem* row(const QString& name)
    {
        QQuickItem* found = findItem(list(), QStringLiteral("serviceRow:") + name);
        if (!found)
            return nullptr;
        QQuickItem* scroller = findItem(window, QStringLiteral("servicesScroller"));
        const qreal top = found->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
        const qreal maxY = std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
        const qreal contentY = scroller->property("contentY").toReal();
        if (top < contentY || top + found->height() > contentY + scroller->height())
            scroller->setProperty("contentY", std::clamp(top - 10, 0.0, maxY));
        processEvents();
        return found;
    }
    QQuickItem* in(QQuickItem* row, const char* objectName)
    {
        for (QQuickItem* item : itemsBelow(row)) {
            if (item->objectName() == QLatin1String(objectName))
                return item;
        }
        return nullptr;
    }
    QString status(const QString& name) { return in(row(name), "statusLine")->property("text").toString(); }
    QString actionLabel(const QString& name) { return in(row(name), "actionButton")->property("text").toString(); }
    bool actionEnabled(const QString& name) { return in(row(name), "actionButton")->property("enabled").toBool(); }
    QStringList rowOrder()
    {
        QStringList names;
        for (const ServiceConfiguration& service : AppStore::priorityOrder(store->configuration().services)) {
            if (service.kind != ServiceKind::derivative)
                names << service.name;
        }
        return names;
    }
    QUuid idOf(const QString& name) const
    {
        for (const ServiceConfiguration& service : store->configuration().services) {
            if (service.name == name)
                return service.id;
        }
        return {};
    }
    // Each row drawn in its own slot: the rows one below the other in priority order, each with
    // its content at its top.
    // Every row at its slot; with `heldToo`, the dragged row's content too, which otherwise
    // follows the pointer.
    bool rowsInTheirSlots(bool heldToo = true)
    {
        qreal next = 0;
        for (const QString& name : rowOrder()) {
            QQuickItem* found = findItem(list(), QStringLiteral("serviceRow:") + name);
            QQuickItem* content = found ? in(found, "rowContent") : nullptr;
            if (!content || found->y() != next || (heldToo && content->y() != 0))
                return false;
            next += found->height();
        }
        return true;
    }
    // Presses a row's handle, moves the pointer by `by` in twelve steps and lets go.
    void dragHandle(const QString& name, QPoint by)
    {
        const QPoint from = in(row(name), "handle")->mapToScene(QPointF(9, 7)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 12; ++step) {
            QTest::mouseMove(window, from + by * step / 12);
            // Rows pushed aside slide into their new slots; the next step meets them there, as
            // it would whatever the machine's speed.
            ASSERT_TRUE(settle([&] { return rowsInTheirSlots(false); }));
        }
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, from + by);
        processEvents();
    }
    QObject* dialog(const char* name)
    {
        return findItem(window, QStringLiteral("servicesSettingsView"))->findChild<QObject*>(QString::fromLatin1(name));
    }
    QQuickItem* overlayItem(const char* objectName)
    {
        for (QQuickItem* item : itemsBelow(window)) {
            if (item->objectName() == QLatin1String(objectName) && isShown(item))
                return item;
        }
        return nullptr;
    }
    // A popup takes its place after its opening transition; clicks go to it only then.
    bool waitOpened(const char* name)
    {
        QObject* popup = dialog(name);
        return popup && settle([&] { return popup->property("opened").toBool(); });
    }
    bool waitForLine(const QString& name, const std::function<bool(const QString&)>& done)
    {
        return settle([&] {
            processEvents();
            return done(status(name));
        });
    }

    // Whether the item lies inside the pane's visible area, as far as it fits (its top when it is
    // taller than the area).
    bool inView(QQuickItem* item)
    {
        QQuickItem* scroller = findItem(window, QStringLiteral("servicesScroller"));
        if (!item || !scroller)
            return false;
        const QRectF at = item->mapRectToItem(scroller, QRectF(0, 0, item->width(), item->height()));
        return at.top() >= -0.5 && (at.bottom() <= scroller->height() + 0.5 || at.height() > scroller->height());
    }

    QQuickWindow* window = nullptr;
};

const QString kArchive = QStringLiteral("Local Device Archive");

TEST_F(ServicesPaneTest, DefaultOrderAndTheArchiveRowsLockedControls)
{
    QQuickItem* pane = openPane();
    ASSERT_TRUE(pane);
    const QStringList texts = shownTexts(pane);
    EXPECT_TRUE(texts.contains("Services & Priority"));
    EXPECT_TRUE(texts.contains("All cloud uploads are PRIVATE ONLY by design"));
    EXPECT_TRUE(texts.contains("Configuration saves automatically"));
    EXPECT_EQ(list()->property("count").toInt(), 7);

    QQuickItem* archive = row(kArchive);
    ASSERT_TRUE(archive);
    EXPECT_EQ(in(archive, "handle")->property("symbol").toString(), "lock.fill");
    EXPECT_EQ(accessibleName(in(archive, "handle")), "Local archive is always first");
    EXPECT_FALSE(in(archive, "enableSwitch")->isEnabled());
    EXPECT_FALSE(in(archive, "requiredCheck")->isEnabled());
    EXPECT_FALSE(isShown(in(archive, "removeButton")));
    EXPECT_FALSE(isShown(in(archive, "actionButton")));
    EXPECT_EQ(status(kArchive), "Operational · verified local archive");

    EXPECT_EQ(accessibleName(in(row("YouTube Video Backup"), "handle")), "Drag to change execution priority");
    EXPECT_EQ(actionLabel("YouTube Video Backup"), "Set Up & Catch Up…");
    EXPECT_TRUE(in(row("YouTube Video Backup"), "kindNote")
                    ->property("text")
                    .toString()
                    .startsWith("YouTube currently allows 100"));
}

TEST_F(ServicesPaneTest, DraggingARowOverAnotherAndOntoTheArchive)
{
    openPane();
    QQuickItem* archive = row(kArchive);
    QQuickItem* youtube = row("YouTube Video Backup");
    ASSERT_TRUE(archive && youtube);
    const QPoint from = in(youtube, "handle")->mapToScene(QPointF(9, 7)).toPoint();
    const QPoint over = archive->mapToScene(QPointF(archive->width() / 2, archive->height() / 2)).toPoint();

    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(store->draggedServiceID(), idOf("YouTube Video Backup"));
    for (int step = 1; step <= 12; ++step) {
        QTest::mouseMove(window, from + (over - from) * step / 12);
        processEvents();
    }
    // Reordered while hovering, before any drop: second, never ahead of the archive.
    EXPECT_EQ(rowOrder().mid(0, 3), (QStringList{kArchive, "YouTube Video Backup", "Primary NAS Archive"}));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, over);
    processEvents();
    EXPECT_FALSE(store->draggedServiceID());
    EXPECT_TRUE(settle([&] { return rowsInTheirSlots(); }));

    // The archive row cannot be dragged at all.
    const AppConfiguration before = store->configuration();
    const QPoint archiveHandle = in(row(kArchive), "handle")->mapToScene(QPointF(9, 7)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, archiveHandle);
    EXPECT_FALSE(store->draggedServiceID());
    QTest::mouseMove(window, archiveHandle + QPoint(0, 120));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, archiveHandle + QPoint(0, 120));
    processEvents();
    EXPECT_EQ(store->configuration(), before);
}

TEST_F(ServicesPaneTest, ADownwardDragDropsTheRowIntoItsNewSlot)
{
    openPane();
    const QStringList before = rowOrder();
    ASSERT_EQ(before.mid(2, 3), (QStringList{"YouTube Video Backup", "Google Photos", "Flickr"}));
    // Down over Google Photos and Flickr: the row stays under the pointer as it changes slot, so
    // it passes exactly the rows the pointer passes and lands after Flickr, not beyond it.
    const qreal rowHeight = row("Google Photos")->height();
    dragHandle("YouTube Video Backup", QPoint(0, int(rowHeight * 2.5)));
    EXPECT_FALSE(store->draggedServiceID());
    EXPECT_EQ(rowOrder().mid(2, 4), (QStringList{"Google Photos", "Flickr", "YouTube Video Backup", "Apple Photos"}));
    EXPECT_TRUE(settle([&] { return rowsInTheirSlots(); }));

    // The handle drawn in YouTube's old slot is Google Photos' own.
    const QPoint handle = in(row("Google Photos"), "handle")->mapToScene(QPointF(9, 7)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, handle);
    EXPECT_EQ(store->draggedServiceID(), idOf("Google Photos"));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, handle);
    processEvents();
    EXPECT_TRUE(settle([&] { return rowsInTheirSlots(); }));
}

TEST_F(ServicesPaneTest, TheConfigurationPanelSitsIndentedUnderItsRow)
{
    openPane();
    QQuickItem* nas = row("Primary NAS Archive");
    ASSERT_TRUE(click(in(nas, "configureButton")));
    processEvents();
    QQuickItem* panel = in(nas, "servicePanel");
    ASSERT_TRUE(panel && isShown(panel));
    const qreal header = in(nas, "handle")->mapToItem(nas, QPointF(0, 0)).x();
    const QRectF placed = panel->mapRectToItem(nas, QRectF(0, 0, panel->width(), panel->height()));
    EXPECT_EQ(placed.left() - header, 48);
    // Its trailing edge stops 8 short of the header line's.
    const QQuickItem* mainLine = in(nas, "handle")->parentItem();
    EXPECT_EQ(mainLine->mapToItem(nas, QPointF(mainLine->width(), 0)).x() - placed.right(), 8);
}

// A panel opened near the pane's bottom edge scrolls into view; its row's top stays in view.
TEST_F(ServicesPaneTest, AnOpenedPanelComesIntoView)
{
    openPane();
    QQuickItem* neo = row("NeoFinder");
    ASSERT_TRUE(neo);
    QQuickItem* scroller = findItem(window, QStringLiteral("servicesScroller"));
    // The row's header at the bottom edge.
    const qreal top = neo->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF(0, 0)).y();
    scroller->setProperty("contentY",
                          std::max(0.0, top + in(neo, "handle")->parentItem()->height() - scroller->height() + 4));
    processEvents();
    ASSERT_TRUE(click(in(neo, "configureButton")));
    QQuickItem* panel = nullptr;
    EXPECT_TRUE(settle([&] {
        panel = in(neo, "servicePanel");
        return panel && isShown(panel) && inView(neo) && inView(panel);
    }));
}

TEST_F(ServicesPaneTest, MovingAFocusedRowWithTheKeyboard)
{
    openPane();
    QQuickItem* neo = row("NeoFinder");
    ASSERT_TRUE(neo);
    neo->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Up, Qt::ControlModifier);
    processEvents();
    EXPECT_EQ(rowOrder().mid(5), (QStringList{"NeoFinder", "Apple Photos"}));
    // The compatibility copies kept their place after Apple Photos in the whole order.
    const QList<ServiceConfiguration> whole = AppStore::priorityOrder(store->configuration().services);
    EXPECT_EQ(whole.last().name, "Compatibility Video Copies");
    EXPECT_EQ(whole[whole.size() - 2].name, "Apple Photos");
}

TEST_F(ServicesPaneTest, AddingAmazonS3ThenRemovingIt)
{
    openPane();
    ASSERT_TRUE(click(findItem(window, QStringLiteral("addService"))));
    ASSERT_TRUE(waitOpened("addServiceMenu"));
    QQuickItem* item = overlayItem("addService:Amazon S3");
    ASSERT_TRUE(item);
    ASSERT_TRUE(click(item));
    ASSERT_EQ(rowOrder().last(), "Amazon S3");
    EXPECT_EQ(store->configuration().services.last().priority, 8);
    // The new row, last in a list longer than the pane, comes into view.
    EXPECT_TRUE(settle([&] { return inView(findItem(list(), QStringLiteral("serviceRow:Amazon S3"))); }));

    ASSERT_TRUE(row("Amazon S3"));
    EXPECT_EQ(status("Amazon S3"), "Unavailable · transfer adapter is not implemented yet");
    EXPECT_EQ(in(row("Amazon S3"), "statusIcon")->property("symbol").toString(), "exclamationmark.triangle.fill");
    EXPECT_FALSE(isShown(in(row("Amazon S3"), "deletionBlocked")));
    ASSERT_TRUE(click(in(row("Amazon S3"), "requiredCheck")));
    EXPECT_TRUE(isShown(in(row("Amazon S3"), "deletionBlocked")));
    EXPECT_TRUE(shownTexts(row("Amazon S3")).contains("Deletion blocked — this required service is not operational"));

    ASSERT_TRUE(click(in(row("Amazon S3"), "removeButton")));
    QObject* confirm = dialog("removeDialog");
    ASSERT_TRUE(confirm && waitOpened("removeDialog"));
    EXPECT_EQ(confirm->property("title").toString(), "Remove Amazon S3?");
    ASSERT_TRUE(click(overlayItem("confirmationConfirm")));
    processEvents();
    EXPECT_FALSE(rowOrder().contains("Amazon S3"));
}

TEST_F(ServicesPaneTest, FirstRunBoxUntilTheDestinationsAreReviewed)
{
    QDir().mkpath(home() + QStringLiteral("/Pictures/Kelvarro/Archive"));
    openPane();
    QQuickItem* box = findItem(window, QStringLiteral("firstRunBox"));
    ASSERT_TRUE(box && isShown(box));
    // The NAS is off by default: no warning, so the review can complete.
    QQuickItem* reviewed = findItem(window, QStringLiteral("reviewedDestinations"));
    ASSERT_EQ(reviewed->isEnabled(), store->configurationWarnings().isEmpty());
    if (store->configurationWarnings().isEmpty()) {
        ASSERT_TRUE(click(reviewed));
        processEvents();
        EXPECT_FALSE(store->needsInitialSetup());
        EXPECT_FALSE(isShown(box));
    }

    // A later check that finds a problem brings the box back with its warning and the review off.
    store->updateConfiguration([](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services) {
            if (service.kind == ServiceKind::storage)
                service.isEnabled = true;
        }
    });
    store->validateConfiguration();
    processEvents();
    ASSERT_FALSE(store->configurationWarnings().isEmpty());
    EXPECT_TRUE(isShown(box));
    ASSERT_TRUE(click(findItem(window, QStringLiteral("recheckDestinations"))));
    processEvents();
    EXPECT_TRUE(findItem(box, QStringLiteral("warning:") + store->configurationWarnings().first()));
    EXPECT_FALSE(findItem(window, QStringLiteral("reviewedDestinations"))->isEnabled());
}

TEST_F(ServicesPaneTest, GoogleSetupWithAWrongFileThenARetry)
{
    openPane();
    const QString google = QStringLiteral("Google Photos");
    const QString wrong = home() + QStringLiteral("/notes.json");
    writeFile(wrong, "{\"web\": {}}");
    chooser.answers.push_back(wrong);
    ASSERT_TRUE(click(in(row(google), "actionButton")));
    ASSERT_TRUE(waitForLine(google, [](const QString& line) { return line.startsWith("Setup failed · "); }));
    EXPECT_EQ(in(row(google), "statusIcon")->property("symbol").toString(), "clock.fill");
    // A failed setup is finished: the button offers the setup again.
    EXPECT_EQ(actionLabel(google), "Set Up & Catch Up…");
    EXPECT_TRUE(actionEnabled(google));

    const QString right = home() + QStringLiteral("/client.json");
    writeFile(right, providers.googleClientFile());
    chooser.answers.push_back(right);
    ASSERT_TRUE(click(in(row(google), "actionButton")));
    ASSERT_TRUE(
        waitForLine(google, [](const QString& line) { return line == "Operational · Google account authorized"; }));
    EXPECT_EQ(actionLabel(google), "Catch Up…");

    // YouTube now authorizes through the same client, in the browser, without a dialog.
    const QString youtube = QStringLiteral("YouTube Video Backup");
    ASSERT_TRUE(click(in(row(youtube), "actionButton")));
    ASSERT_TRUE(waitForLine(youtube, [](const QString& line) {
        return line == "Operational · private uploads authorized · limit 100 uploads/day";
    }));
    EXPECT_EQ(actionLabel(youtube), "Catch Up…");
    EXPECT_EQ(in(row(youtube), "statusIcon")->property("symbol").toString(), "checkmark.circle.fill");
}

TEST_F(ServicesPaneTest, FlickrSheetHandsKeyAndSecretOnAsTyped)
{
    openPane();
    const QString flickr = QStringLiteral("Flickr");
    ASSERT_TRUE(click(in(row(flickr), "actionButton")));
    QObject* sheet = dialog("flickrSheet");
    ASSERT_TRUE(sheet && waitOpened("flickrSheet"));
    EXPECT_EQ(sheet->property("width").toReal(), 590);
    QQuickItem* key = overlayItem("flickrKey");
    QQuickItem* secret = overlayItem("flickrSecret");
    QQuickItem* authorize = overlayItem("authorizeFlickr");
    ASSERT_TRUE(key && secret && authorize);
    EXPECT_FALSE(authorize->isEnabled());
    EXPECT_EQ(secret->property("echoMode").toInt(), 2 /* Password */);

    // Cancel calls nothing and the next opening starts empty.
    key->setProperty("text", QStringLiteral("typed"));
    ASSERT_TRUE(click(overlayItem("flickrCancel")));
    processEvents();
    EXPECT_FALSE(store->serviceOperations().contains(idOf(flickr)));
    ASSERT_TRUE(click(in(row(flickr), "actionButton")));
    ASSERT_TRUE(waitOpened("flickrSheet"));
    EXPECT_EQ(overlayItem("flickrKey")->property("text").toString(), "");

    overlayItem("flickrKey")->setProperty("text", QStringLiteral("  ") + FakeProviders::flickrKey);
    overlayItem("flickrSecret")->setProperty("text", QStringLiteral(" \n"));
    processEvents();
    EXPECT_FALSE(overlayItem("authorizeFlickr")->isEnabled());
    overlayItem("flickrSecret")->setProperty("text", FakeProviders::flickrSecret + QStringLiteral(" "));
    processEvents();
    ASSERT_TRUE(overlayItem("authorizeFlickr")->isEnabled());
    ASSERT_TRUE(click(overlayItem("authorizeFlickr")));
    EXPECT_FALSE(sheet->property("visible").toBool());
    ASSERT_TRUE(
        waitForLine(flickr, [](const QString& line) { return line == "Operational · Flickr account authorized"; }));
    EXPECT_EQ(actionLabel(flickr), "Catch Up…");
    // The secret reached the vault and nothing else: not the configuration, not an event.
    EXPECT_FALSE(store->configuration().encoded().contains(FakeProviders::flickrSecret.toUtf8()));
    for (const ActivityEvent& event : store->events())
        EXPECT_FALSE(event.message.contains(FakeProviders::flickrSecret));
}

TEST_F(ServicesPaneTest, SheetAndConfirmationsTakeTheFocusAndGiveItBack)
{
    openPane();
    // The Flickr sheet, opened by assistive technology's press: named, its key field focused.
    QQuickItem* setUp = in(row(QStringLiteral("Flickr")), "actionButton");
    ASSERT_TRUE(doAccessibleAction(setUp, QAccessibleActionInterface::pressAction()));
    QObject* sheet = dialog("flickrSheet");
    ASSERT_TRUE(sheet && waitOpened("flickrSheet"));
    EXPECT_EQ(sheet->property("title").toString(), "Connect Flickr");
    EXPECT_TRUE(overlayItem("flickrKey")->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return !sheet->property("visible").toBool(); }));
    EXPECT_TRUE(setUp->hasActiveFocus());

    // A removal starts on Cancel, and Return removes nothing; Escape gives the focus back to the
    // row's remove button.
    QQuickItem* remove = in(row(QStringLiteral("NeoFinder")), "removeButton");
    ASSERT_TRUE(click(remove));
    ASSERT_TRUE(waitOpened("removeDialog"));
    EXPECT_EQ(dialog("removeDialog")->property("title").toString(), "Remove NeoFinder?");
    EXPECT_EQ(overlayItem("confirmationTitle")->property("text").toString(), "Remove NeoFinder?");
    EXPECT_TRUE(overlayItem("confirmationCancel")->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Tab);
    processEvents();
    ASSERT_TRUE(dialog("removeDialog")->property("visible").toBool());
    EXPECT_TRUE(overlayItem("confirmationConfirm")->hasActiveFocus());
    QTest::keyClick(window, Qt::Key_Return);
    processEvents();
    EXPECT_TRUE(dialog("removeDialog")->property("visible").toBool());
    EXPECT_TRUE(rowOrder().contains("NeoFinder"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(settle([&] { return !dialog("removeDialog")->property("visible").toBool(); }));
    EXPECT_TRUE(remove->hasActiveFocus());
    EXPECT_TRUE(rowOrder().contains("NeoFinder"));
}

TEST_F(ServicesPaneTest, AFocusedRowShowsItsRing)
{
    openPane();
    QQuickItem* neo = row(QStringLiteral("NeoFinder"));
    ASSERT_TRUE(neo);
    QQuickItem* ring = nullptr; // the row's own, not one of its controls'
    for (QQuickItem* child : neo->childItems()) {
        if (child->objectName() == QLatin1String("focusRing"))
            ring = child;
    }
    ASSERT_TRUE(ring);
    EXPECT_FALSE(isShown(ring));
    neo->forceActiveFocus(Qt::TabFocusReason);
    processEvents();
    EXPECT_TRUE(isShown(ring));
}

TEST_F(ServicesPaneTest, StorageCatchUpCompletesThenFailsOnAnUnmountedTarget)
{
    openPane();
    const QString nas = QStringLiteral("Primary NAS Archive");
    QDir().mkpath(home() + QStringLiteral("/NAS"));
    store->updateConfiguration([this](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services) {
            if (service.kind == ServiceKind::storage) {
                service.isEnabled = true;
                service.destination = home() + QStringLiteral("/NAS");
            }
        }
    });
    processEvents();
    ASSERT_EQ(actionLabel(nas), "Catch Up…");
    QStringList lines;
    QObject::connect(store.get(), &AppStore::serviceOperationsChanged,
                     [&] { lines.append(store->serviceOperations().value(idOf(nas))); });

    ASSERT_TRUE(click(in(row(nas), "actionButton")));
    QObject* confirm = dialog("catchUpDialog");
    ASSERT_TRUE(confirm && waitOpened("catchUpDialog"));
    EXPECT_EQ(confirm->property("title").toString(), "Catch up Primary NAS Archive?");
    const QString message = overlayItem("confirmationMessage")->property("text").toString();
    // No invented count: the store knows none.
    EXPECT_EQ(message, "Kelvarro will process the already-verified local files for this service and write separate "
                       "receipts. It will not read or delete files on the phone.");
    ASSERT_TRUE(click(overlayItem("confirmationConfirm")));
    ASSERT_TRUE(waitForLine(nas, [](const QString& line) { return line == "Catch-up complete"; }));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "Starting catch-up…");
    EXPECT_EQ(in(row(nas), "statusIcon")->property("symbol").toString(), "clock.fill");
    EXPECT_EQ(actionLabel(nas), "Catch Up…");

    store->updateConfiguration([](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services) {
            if (service.kind == ServiceKind::storage)
                service.destination = QStringLiteral("/Volumes/NAS");
        }
    });
    ASSERT_TRUE(click(in(row(nas), "actionButton")));
    ASSERT_TRUE(waitOpened("catchUpDialog"));
    ASSERT_TRUE(click(overlayItem("confirmationConfirm")));
    ASSERT_TRUE(waitForLine(nas, [](const QString& line) { return line.startsWith("Failed · "); }));
    EXPECT_EQ(actionLabel(nas), "Resume…");
    ASSERT_TRUE(click(in(row(nas), "actionButton")));
    ASSERT_TRUE(waitOpened("catchUpDialog"));
    EXPECT_EQ(dialog("catchUpDialog")->property("title").toString(), "Resume Primary NAS Archive?");
    EXPECT_EQ(overlayItem("confirmationConfirm")->property("text").toString(), "Resume Remaining Files");
    ASSERT_TRUE(click(overlayItem("confirmationCancel")));
}

// In the main window at its minimum size every service's title shows whole: not scrolled inside
// its field, not cut by the pane's edges.
TEST_F(ServicesPaneTest, TitlesStayWholeAtTheMinimumWindowSize)
{
    withoutPhones();
    startShell();
    mainWindow()->resize(960, 620);
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("settings")));
    window = mainWindow();
    QQuickItem* scroller = findItem(window, QStringLiteral("servicesScroller"));
    ASSERT_TRUE(scroller && list());
    const QList<QQuickItem*> fields = findItems(list(), QStringLiteral("nameField"));
    ASSERT_EQ(fields.size(), rowOrder().size());
    for (QQuickItem* field : fields) {
        const QString title = field->property("text").toString();
        SCOPED_TRACE(title.toStdString());
        const qreal room =
            field->width() - field->property("leftPadding").toReal() - field->property("rightPadding").toReal();
        EXPECT_LE(field->property("contentWidth").toReal(), room + 0.5);
        const QRectF at = field->mapRectToItem(scroller, QRectF(0, 0, field->width(), field->height()));
        EXPECT_GE(at.left(), 0);
        EXPECT_LE(at.right(), scroller->width() + 0.5);
        // The first letter sits at the field's leading edge: nothing scrolled out of it.
        QRectF first;
        ASSERT_TRUE(
            QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0)));
        EXPECT_GE(first.x(), field->property("leftPadding").toReal() - 0.5);
    }
}

// A description longer than its field shows from its first letter at the smallest window, and
// again once the field is left after an edit.
TEST_F(ServicesPaneTest, ALongDescriptionShowsFromItsStart)
{
    withoutPhones();
    startShell();
    mainWindow()->resize(960, 620);
    ASSERT_TRUE(selectSidebarRow(QStringLiteral("settings")));
    window = mainWindow();
    const QString description = QStringLiteral("Copies every verified original to the NAS in the hall cupboard, "
                                               "the one with the blue light, before anything is deleted");
    store->updateConfiguration([&](AppConfiguration& c) {
        for (ServiceConfiguration& service : c.services) {
            if (service.name == QLatin1String("Primary NAS Archive"))
                service.detail = description;
        }
    });
    QQuickItem* nas = row("Primary NAS Archive");
    ASSERT_TRUE(click(in(nas, "configureButton")));
    QQuickItem* field = nullptr;
    ASSERT_TRUE(settle([&] {
        field = in(nas, "descriptionField");
        return field && isShown(field);
    }));
    // Where the first letter lies in the text's own coordinates: 0 unless scrolled out to the left.
    const auto firstLetterAt = [&] {
        QRectF first;
        EXPECT_TRUE(
            QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, first), Q_ARG(int, 0)));
        return first.x();
    };
    ASSERT_EQ(field->property("text").toString(), description);
    ASSERT_GT(field->property("contentWidth").toReal(), field->width()) << "the text is longer than the field";
    EXPECT_GE(firstLetterAt(), -0.5);

    // Typed at its end, it follows the cursor; left, it shows from its start again.
    field->forceActiveFocus();
    field->setProperty("cursorPosition", description.size());
    QTest::keyClick(window, Qt::Key_Period);
    processEvents();
    EXPECT_LT(firstLetterAt(), 0);
    in(nas, "nameField")->forceActiveFocus();
    EXPECT_TRUE(settle([&] { return firstLetterAt() >= -0.5; }));
    EXPECT_EQ(field->property("text").toString(), description + QLatin1Char('.'));
}

// The home's files, noting every question the window's thread asks of them while watched.
class WatchedFiles final : public FileManager {
public:
    using FileManager::FileManager;
    bool fileExists(const QString& path) const override { return note(path), FileManager::fileExists(path); }
    bool isDirectory(const QString& path) const override { return note(path), FileManager::isDirectory(path); }
    bool isExecutableFile(const QString& path) const override
    {
        return note(path), FileManager::isExecutableFile(path);
    }
    bool isWritableFile(const QString& path) const override { return note(path), FileManager::isWritableFile(path); }

    void watch(bool on)
    {
        const std::lock_guard guard(mutex_);
        watching_ = on;
    }
    QStringList askedOnWindowThread() const
    {
        const std::lock_guard guard(mutex_);
        return asked_;
    }

private:
    void note(const QString& path) const
    {
        const std::lock_guard guard(mutex_);
        if (watching_ && QThread::currentThread() == QCoreApplication::instance()->thread())
            asked_.append(path);
    }
    mutable std::mutex mutex_;
    bool watching_ = false;
    mutable QStringList asked_;
};

// A storage service whose folder is on a disk or share of its own, seen through the settings.
class FolderDiskPaneTest : public ServicesPaneTest {
protected:
    void SetUp() override
    {
        nas = home() + QStringLiteral("/NAS");
        AppConfiguration chosen;
        chosen.services[1].isEnabled = true;
        chosen.services[1].destination = nas;
        service = chosen.services[1];
        QDir().mkpath(supportFolder());
        writeFile(configurationPath(), chosen.encoded());
    }
    void TearDown() override
    {
        // The window and the store end before the disks and views they look at.
        shell.reset();
        store.reset();
        if (fstabBound)
            runTool(QStringLiteral("umount"), {QStringLiteral("/etc/fstab")});
    }
    bool needsDisks()
    {
        if (const QString why = whyDisksCannotBeMade(); !why.isEmpty()) {
            skipWhy = why;
            return false;
        }
        return kMountsArePrivate;
    }
    // The ledger holds `disk` as the NAS folder's disk, as after its first verified copy, mounted
    // at the NAS folder; an older ledger knows no mount root (`withMountRoot` false).
    void recordDisk(const FileSystemIdentity& disk, bool withMountRoot = true)
    {
        const QString folder = QFileInfo(nas).canonicalFilePath();
        KelvarroDatabase(supportFolder() + QStringLiteral("/Kelvarro.sqlite"))
            .recordFolderDisk({folder, disk.key(), withMountRoot ? folder : QString()});
    }
    // This machine lists the NAS folder as a mount point (a noauto line, as such disks have).
    bool listNasInFstab()
    {
        const QString fstab = home() + QStringLiteral("/fstab");
        writeFile(fstab, ("LABEL=nas " + nas.toUtf8() + " ext4 noauto,nofail 0 0\n"));
        fstabBound = runTool(QStringLiteral("mount"), {QStringLiteral("--bind"), fstab, QStringLiteral("/etc/fstab")});
        return fstabBound;
    }
    QString nasStatus() { return status(service.name); }
    bool waitForStatus(const QString& wanted)
    {
        return waitForLine(service.name, [&](const QString& line) { return line == wanted; });
    }
    QQuickItem* openPanel()
    {
        QQuickItem* nasRow = row(service.name);
        if (!in(nasRow, "diskLine"))
            click(in(nasRow, "configureButton"));
        settle([&] { return in(row(service.name), "diskLine") != nullptr; });
        return row(service.name);
    }
    QString diskLine()
    {
        QQuickItem* line = in(row(service.name), "diskLine");
        return line ? line->property("text").toString() : QString();
    }

    QString nas;
    ServiceConfiguration service;
    std::unique_ptr<WatchedFiles> watched; // outlives the store that asks it
    bool fstabBound = false;
    QString skipWhy;
};

// A refresh of the page asks nothing of the disks on the window's thread: the store's worker has
// looked, and the rows read what it saw.
TEST_F(FolderDiskPaneTest, ARefreshOfThePaneAsksNothingOfTheDisks)
{
    ASSERT_TRUE(QDir().mkpath(nas));
    watched = std::make_unique<WatchedFiles>(home());
    adjustEnvironment = [&](StoreEnvironment& environment) { environment.fileManager = watched.get(); };
    ASSERT_TRUE(openPane());
    ASSERT_TRUE(waitForStatus(QStringLiteral("Operational · catch-up available")));

    watched->watch(true);
    ASSERT_TRUE(click(in(row(service.name), "requiredCheck")));
    store->updateConfiguration([](AppConfiguration& c) { c.services[1].detail = QStringLiteral("Refreshed"); });
    EXPECT_TRUE(settle([&] { return in(row(service.name), "detail")->property("text") == "Refreshed"; }));
    processEvents();
    watched->watch(false);
    EXPECT_TRUE(store->configuration().services[1].isRequiredForDeletion);
    EXPECT_EQ(watched->askedOnWindowThread(), QStringList());
    EXPECT_EQ(nasStatus(), QStringLiteral("Operational · catch-up available"));
}

// A NAS whose server stops answering (a FUSE view whose daemon is stopped): the page keeps taking
// clicks and answering assistive technology, says within seconds that the folder does not answer,
// and shows its disk once the share answers again.
TEST_F(FolderDiskPaneTest, AStalledShareLeavesThePaneAnsweringAndItsFactsComeWhenItAnswers)
{
    if (!needsDisks())
        GTEST_SKIP() << skipWhy.toStdString();
    const QString served = home() + QStringLiteral("/served");
    ASSERT_TRUE(QDir().mkpath(served));
    const std::unique_ptr<FuseView> share = FuseView::bindfs(served, nas);
    ASSERT_TRUE(share);
    ASSERT_TRUE(openPane());
    ASSERT_TRUE(waitForStatus(QStringLiteral("Operational · catch-up available")));

    share->stall();
    const QString silent = QStringLiteral("Unavailable · ") + service.name + QStringLiteral("'s folder ") + nas +
                           QStringLiteral(" does not answer; is the share or disk reachable?");
    EXPECT_TRUE(waitForStatus(silent)) << nasStatus().toStdString();
    // Clicks and the accessibility tree are answered meanwhile.
    QQuickItem* panelRow = openPanel();
    EXPECT_EQ(diskLine(), QStringLiteral("The folder does not answer"));
    EXPECT_TRUE(findAccessible(panelRow, silent));
    EXPECT_TRUE(findAccessible(panelRow, QStringLiteral("The folder does not answer")));
    EXPECT_TRUE(click(in(row(service.name), "configureButton")));
    EXPECT_TRUE(settle([&] { return in(row(service.name), "diskLine") == nullptr; })) << "the panel closes";

    share->resume();
    EXPECT_TRUE(waitForStatus(QStringLiteral("Operational · catch-up available"))) << nasStatus().toStdString();
    openPanel();
    const FileSystemIdentity view = fileSystemIdentity(nas);
    EXPECT_TRUE(settle([&] { return diskLine().startsWith(QStringLiteral("On ") + view.description() + " · "); }))
        << diskLine().toStdString();
    EXPECT_FALSE(store->configurationWarnings().join('\n').contains(QStringLiteral("does not answer")));
}

// The NAS disk unplugged leaves its mount point a bare folder on the archive's own disk: the row
// and the banner say it is not mounted, and nothing offers to take the bare folder for the disk.
TEST_F(FolderDiskPaneTest, AMountPointThatIsAwayOffersNoNewDisk)
{
    if (!needsDisks())
        GTEST_SKIP() << skipWhy.toStdString();
    LoopDisk disk(home() + QStringLiteral("/nas.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(disk.ok() && disk.plugIn(nas));
    const FileSystemIdentity nasDisk = fileSystemIdentity(nas);
    recordDisk(nasDisk);
    disk.unplug();

    ASSERT_TRUE(openPane());
    const QString away = service.name + QStringLiteral("'s folder ") + nas + QStringLiteral(" lies on ") +
                         nasDisk.description() + QStringLiteral(", which is not mounted at ") + nas +
                         QStringLiteral("; mount it and press Recheck");
    ASSERT_TRUE(waitForStatus(QStringLiteral("Unavailable · ") + away)) << nasStatus().toStdString();
    EXPECT_TRUE(store->configurationWarnings().contains(away)) << "the banner reads the row's fact";
    EXPECT_FALSE(isShown(in(row(service.name), "acceptDiskButton")));
}

// Where the ledger knows no mount root (an older one), a bare mount point on the archive's own
// disk may be offered: "Use This Disk" asks first, naming that disk and saying it holds the
// archive; the banner says what the row says; with the NAS plugged in again nothing asks.
TEST_F(FolderDiskPaneTest, UseThisDiskAsksFirstAndNamesTheArchivesDisk)
{
    if (!needsDisks())
        GTEST_SKIP() << skipWhy.toStdString();
    LoopDisk disk(home() + QStringLiteral("/nas.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(disk.ok() && disk.plugIn(nas));
    const FileSystemIdentity nasDisk = fileSystemIdentity(nas);
    recordDisk(nasDisk, false);
    disk.unplug();
    const FileSystemIdentity bare = fileSystemIdentity(nas);
    ASSERT_EQ(fileSystemIdentity(home()), bare) << "the archive lies on the disk of the bare mount point";

    ASSERT_TRUE(openPane());
    const QString problem = service.name + QStringLiteral("'s folder ") + nas + QStringLiteral(" was on ") +
                            nasDisk.description() + QStringLiteral(" and is now on ") + bare.description() +
                            QStringLiteral("; is the disk mounted?");
    ASSERT_TRUE(waitForStatus(QStringLiteral("Unavailable · ") + problem)) << nasStatus().toStdString();
    EXPECT_TRUE(store->configurationWarnings().contains(problem)) << "the banner reads the row's fact";

    QQuickItem* useDisk = in(row(service.name), "acceptDiskButton");
    ASSERT_TRUE(useDisk && isShown(useDisk));
    EXPECT_EQ(accessibleName(useDisk), QStringLiteral("Use this disk for the folder"));
    ASSERT_TRUE(click(useDisk));
    ASSERT_TRUE(waitOpened("diskDialog"));
    EXPECT_EQ(dialog("diskDialog")->property("title").toString(), "Use this disk for " + service.name + "?");
    const QString message = overlayItem("confirmationMessage")->property("text").toString();
    for (const QString& part : {bare.description(), QStringLiteral(" free"), nasDisk.description(),
                                QStringLiteral("This is the disk that holds the archive")})
        EXPECT_TRUE(message.contains(part)) << message.toStdString() << "\nlacks: " << part.toStdString();
    ASSERT_TRUE(click(overlayItem("confirmationCancel")));
    processEvents();
    EXPECT_EQ(store->folderDiskProblem(store->configuration().services[1]), problem) << "nothing was accepted";

    ASSERT_TRUE(disk.plugIn(nas));
    EXPECT_TRUE(waitForStatus(QStringLiteral("Operational · catch-up available"))) << nasStatus().toStdString();
    EXPECT_FALSE(isShown(in(row(service.name), "acceptDiskButton")));
    EXPECT_FALSE(store->configurationWarnings().contains(problem));
    disk.unplug();
}

// The user's word takes the disk the question named, and that disk only.
TEST_F(FolderDiskPaneTest, UseThisDiskTakesTheDiskItNamed)
{
    if (!needsDisks())
        GTEST_SKIP() << skipWhy.toStdString();
    LoopDisk first(home() + QStringLiteral("/first.img"), LoopDisk::Format::ext4, 16);
    LoopDisk second(home() + QStringLiteral("/second.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(first.ok() && second.ok() && first.plugIn(nas));
    recordDisk(fileSystemIdentity(nas));
    first.unplug();
    ASSERT_TRUE(second.plugIn(nas));
    const FileSystemIdentity secondDisk = fileSystemIdentity(nas);

    ASSERT_TRUE(openPane());
    ASSERT_TRUE(waitForLine(service.name, [](const QString& line) { return line.startsWith("Unavailable · "); }));
    ASSERT_TRUE(click(in(row(service.name), "acceptDiskButton")));
    ASSERT_TRUE(waitOpened("diskDialog"));
    const QString message = overlayItem("confirmationMessage")->property("text").toString();
    EXPECT_TRUE(message.contains(secondDisk.description())) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("holds the archive"))) << message.toStdString();
    ASSERT_TRUE(click(overlayItem("confirmationConfirm")));
    EXPECT_TRUE(waitForStatus(QStringLiteral("Operational · catch-up available"))) << nasStatus().toStdString();
    EXPECT_EQ(store->folderDiskProblem(store->configuration().services[1]), std::nullopt);
    EXPECT_FALSE(isShown(in(row(service.name), "acceptDiskButton")));
    second.unplug();
}

// A listed mount point with nothing mounted on it is a disk or share that is away, never a new
// disk: the row says so and offers no "Use This Disk", and a folder chosen there is refused with
// the reason. Mounted, the folder is taken and its disk shown.
TEST_F(FolderDiskPaneTest, AListedMountPointThatIsNotMountedIsNoDiskToTake)
{
    if (!needsDisks())
        GTEST_SKIP() << skipWhy.toStdString();
    LoopDisk disk(home() + QStringLiteral("/nas.img"), LoopDisk::Format::ext4, 16);
    ASSERT_TRUE(disk.ok() && disk.plugIn(nas));
    const FileSystemIdentity nasDisk = fileSystemIdentity(nas);
    recordDisk(nasDisk);
    disk.unplug();
    ASSERT_TRUE(listNasInFstab());

    ASSERT_TRUE(openPane());
    const QString away = service.name + QStringLiteral("'s folder ") + nas + QStringLiteral(" lies on ") +
                         nasDisk.description() + QStringLiteral(", which is not mounted at ") + nas +
                         QStringLiteral("; mount it and press Recheck");
    EXPECT_TRUE(waitForStatus(QStringLiteral("Unavailable · ") + away)) << nasStatus().toStdString();
    EXPECT_FALSE(isShown(in(row(service.name), "acceptDiskButton")));
    EXPECT_TRUE(store->configurationWarnings().contains(away));

    // The user picks a folder on the NAS while it is away: refused, and the row says why.
    const QString photos = nas + QStringLiteral("/Photos");
    chooser.answers.push_back(photos);
    openPanel();
    ASSERT_TRUE(click(in(row(service.name), "chooseDestination")));
    EXPECT_TRUE(settle([&] { return isShown(in(row(service.name), "refusedChoice")); }));
    EXPECT_EQ(store->configuration().services[1].destination, nas);
    QQuickItem* refusal = in(row(service.name), "refusedChoice");
    ASSERT_TRUE(refusal && isShown(refusal));
    EXPECT_EQ(accessibleName(refusal), QStringLiteral("Not used: ") + photos + QStringLiteral(" lies on ") + nas +
                                           QStringLiteral(", where nothing is mounted; mount the disk or share, "
                                                          "then choose the folder again"));

    ASSERT_TRUE(disk.plugIn(nas));
    ASSERT_TRUE(QDir().mkpath(photos));
    chooser.answers.push_back(photos);
    ASSERT_TRUE(click(in(row(service.name), "chooseDestination")));
    EXPECT_TRUE(settle([&] { return store->configuration().services[1].destination == photos; }));
    EXPECT_TRUE(settle([&] { return !isShown(in(row(service.name), "refusedChoice")); }));
    const QString shown = QStringLiteral("On ") + fileSystemIdentity(photos).description() + QStringLiteral(" · ");
    EXPECT_TRUE(settle([&] { return diskLine().startsWith(shown) && diskLine().endsWith(QStringLiteral(" free")); }))
        << diskLine().toStdString();
    EXPECT_TRUE(findAccessible(row(service.name), diskLine()));
    disk.unplug();
}

} // namespace
} // namespace kelvarro::testing
