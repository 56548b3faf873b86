/*
 * Finds items in a Qt Quick scene, reads their visible and accessible texts, and operates them by
 * mouse, keyboard or accessible action. The searches share one walk over the item tree, parents
 * before children, so the first match is the outermost on its branch. Clicks and accessible
 * actions end with processEvents, so a caller can read the result at once; after other changes the
 * caller pumps events itself.
 */
#include "ui/support/QmlQueries.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace kelvarro::testing {

namespace {

// The item itself comes first, then each child with everything below it, so a search can also
// return its own root.
void collect(QQuickItem* item, QList<QQuickItem*>& out)
{
    out.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, out);
}

// What draws a text a person reads: text items, and buttons (whose label is drawn inside them).
bool showsText(const QQuickItem* item)
{
    // The classes are matched by name because Qt keeps their headers private.
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickAbstractButton");
}

// Inside a button that is read by its own text (its label draws that text again); a button
// without a text, such as a row that lays out its own lines, is read by what it draws.
bool insideButton(const QQuickItem* item)
{
    for (const QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
        // A button without a text does not end the search, since an outer button may still have
        // one.
        if (parent->inherits("QQuickAbstractButton") && !parent->property("text").toString().isEmpty())
            return true;
    }
    return false;
}

// Scrolls every flickable around `item` so that its centre is inside the flickable's view.
void scrollIntoView(QQuickItem* item)
{
    for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (!parent->inherits("QQuickFlickable"))
            continue;
        // Mapped anew for each flickable, from the innermost outwards, because scrolling an inner
        // one moves the item within the outer ones.
        const QPointF centre = item->mapToItem(parent, QPointF(item->width() / 2, item->height() / 2));
        if (centre.y() < 0 || centre.y() > parent->height()) {
            const qreal contentY = parent->property("contentY").toReal();
            // Zero when the content is shorter than the view, which also keeps the lower bound of
            // the clamp from exceeding the upper.
            const qreal maxY = std::max<qreal>(0, parent->property("contentHeight").toReal() - parent->height());
            // Puts the centre in the middle of the view as far as the content allows. With a view
            // 400 high, content 1000 high, contentY 0 and a centre at 700, the result is 0 + 700 -
            // 200 = 500, within the limit of 600.
            parent->setProperty("contentY", std::clamp(contentY + centre.y() - parent->height() / 2, 0.0, maxY));
        }
    }
}

QString textOf(const QQuickItem* item)
{
    const QVariant text = item->property("text");
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

QAccessibleInterface* accessibleOf(QQuickItem* item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

} // namespace

// A null root gives an empty list, so the searches built on this accept null and find nothing.
QList<QQuickItem*> itemsBelow(QQuickItem* root)
{
    QList<QQuickItem*> items;
    if (root)
        collect(root, items);
    return items;
}

QList<QQuickItem*> itemsBelow(QQuickWindow* window)
{
    return window ? itemsBelow(window->contentItem()) : QList<QQuickItem*>();
}

bool isShown(const QQuickItem* item)
{
    // isVisible already takes the ancestors into account, but opacity is the item's own: a
    // transparent parent does not count here.
    return item && item->isVisible() && item->opacity() > 0;
}

QQuickItem* findItem(QQuickItem* root, const QString& objectName)
{
    for (QQuickItem* item : itemsBelow(root)) {
        if (item->objectName() == objectName && isShown(item))
            return item;
    }
    return nullptr;
}

QQuickItem* findItem(QQuickWindow* window, const QString& objectName)
{
    return window ? findItem(window->contentItem(), objectName) : nullptr;
}

QList<QQuickItem*> findItems(QQuickItem* root, const QString& objectName)
{
    QList<QQuickItem*> found;
    for (QQuickItem* item : itemsBelow(root)) {
        if (item->objectName() == objectName && isShown(item))
            found.append(item);
    }
    return found;
}

// A button with a text contributes it once, because the label inside it is skipped.
QStringList shownTexts(QQuickItem* root)
{
    QStringList texts;
    for (QQuickItem* item : itemsBelow(root)) {
        if (!showsText(item) || insideButton(item))
            continue;
        const QString text = item->inherits("QQuickTextEdit") ? item->property("plainText").toString() : textOf(item);
        if (!text.isEmpty() && isShown(item))
            texts.append(text);
    }
    return texts;
}

QStringList shownTexts(QQuickWindow* window)
{
    return window ? shownTexts(window->contentItem()) : QStringList();
}

// Unlike shownTexts, this keeps hidden items, empty texts and the labels inside buttons.
QStringList drawnTexts(QQuickItem* root)
{
    QStringList texts;
    for (QQuickItem* item : itemsBelow(root)) {
        // Qt Quick's own `text` of a text item is what it lays out and draws.
        for (const QMetaObject* meta = item->metaObject(); meta; meta = meta->superClass()) {
            if (qstrcmp(meta->className(), "QQuickText") == 0) {
                // The index comes from the base class, so a derived type that declares its own
                // `text` property does not hide the drawn one.
                texts.append(meta->property(meta->indexOfProperty("text")).read(item).toString());
                break;
            }
        }
    }
    return texts;
}

// Matches the whole text. Labels inside buttons are not skipped, but a button comes before its
// label in the walk and is returned first if both match.
QQuickItem* findText(QQuickItem* root, const QString& text)
{
    for (QQuickItem* item : itemsBelow(root)) {
        if (showsText(item) && textOf(item) == text && isShown(item))
            return item;
    }
    return nullptr;
}

QQuickItem* findText(QQuickWindow* window, const QString& text)
{
    return window ? findText(window->contentItem(), text) : nullptr;
}

QString accessibleName(QQuickItem* item)
{
    QAccessibleInterface* accessible = accessibleOf(item);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

QString accessibleDescription(QQuickItem* item)
{
    QAccessibleInterface* accessible = accessibleOf(item);
    return accessible ? accessible->text(QAccessible::Description) : QString();
}

QQuickItem* findAccessible(QQuickItem* root, const QString& name)
{
    for (QQuickItem* item : itemsBelow(root)) {
        if (isShown(item) && accessibleName(item) == name)
            return item;
    }
    return nullptr;
}

QStringList accessibleActions(QQuickItem* item)
{
    QAccessibleInterface* accessible = accessibleOf(item);
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

bool doAccessibleAction(QQuickItem* item, const QString& action)
{
    // The action must be among those offered, which also proves that the interface used below is
    // not null.
    if (!isShown(item) || !accessibleActions(item).contains(action))
        return false;
    accessibleOf(item)->actionInterface()->doAction(action);
    processEvents();
    return true;
}

bool click(QQuickItem* item)
{
    // False means that no click was sent; true does not say that the item reacted to it.
    if (!isShown(item) || !item->window())
        return false;
    scrollIntoView(item);
    // The scroll has to take effect before the position is computed, or the click would land where
    // the item used to be.
    processEvents();
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre);
    processEvents();
    return true;
}

bool settle(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event runs, so one that already holds returns at once.
    // Otherwise events run in slices of up to 20 ms until it holds or five minutes have passed.
    while (!done()) {
        if (timer.elapsed() > 300000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void typeAtOnce(QQuickWindow* window, const QString& text)
{
    for (const QChar c : text) {
        // Qt's key codes of printable ASCII are the upper-case characters themselves.
        const int key = c.toUpper().unicode();
        // Events are sent directly, so the event loop does not run between characters. For "a" the
        // key is 0x41, which is Qt::Key_A, and the text stays "a".
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window, &press);
        QCoreApplication::sendEvent(window, &release);
    }
}

void processEvents()
{
    for (int i = 0; i < 3; ++i) {
        // processEvents alone does not deliver deferred deletions here, so items released with
        // deleteLater would still be found by the searches. Several rounds are run because
        // handling one event can post another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Views create and place their delegates when the window polishes, at the next frame; a fast
    // build reaches this point before that frame, so wait for it rather than for some time.
    for (int round = 0; round < 10; ++round) {
        bool pending = false;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            // A window that is not exposed draws no frame, so waiting for its polish would only
            // use up the timeout.
            if (quick && quick->isExposed() && QQuickTest::qIsPolishScheduled(quick)) {
                pending = true;
                QQuickTest::qWaitForPolish(quick, 5000);
            }
        }
        if (!pending)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace kelvarro::testing
