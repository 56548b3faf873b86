#pragma once

// Finding and driving the items of real QML windows, by objectName, visible text and accessible
// name, the way a person (or a screen reader) finds them.

#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <functional>

namespace kelvarro::testing {

// Items below `root` (the root included) in visual-tree order.
QList<QQuickItem*> itemsBelow(QQuickItem* root);
QList<QQuickItem*> itemsBelow(QQuickWindow* window);

// Whether the item and every ancestor is visible (what a person can see, scrolled or not).
bool isShown(const QQuickItem* item);

// The first shown item with that objectName, or null.
QQuickItem* findItem(QQuickWindow* window, const QString& objectName);
QQuickItem* findItem(QQuickItem* root, const QString& objectName);
QList<QQuickItem*> findItems(QQuickItem* root, const QString& objectName);

// The texts a person reads below `root`: text items and button labels that are shown, in tree
// order, empty ones left out (a rich text counts by its plain text).
QStringList shownTexts(QQuickItem* root);
QStringList shownTexts(QQuickWindow* window);

// The first shown item whose `text` is exactly `text`.
QQuickItem* findText(QQuickItem* root, const QString& text);
QQuickItem* findText(QQuickWindow* window, const QString& text);

// The accessible name and description the item exposes to assistive technology.
QString accessibleName(QQuickItem* item);
QString accessibleDescription(QQuickItem* item);
// The first shown item whose accessible name is `name`.
QQuickItem* findAccessible(QQuickItem* root, const QString& name);

// Scrolls the item into view and clicks its centre with the left button; false when it is not
// shown.
bool click(QQuickItem* item);

// Runs the event loop until `done` holds (false when it still does not after a generous limit).
bool settle(const std::function<bool()>& done);
// Lets pending bindings, layouts and deferred deletions run.
void processEvents();

// Types `text` into the window's focused item as one burst, as a person typing faster than any
// debounce would: no event loop turn between the keys (QTest's key clicks run one after each key).
void typeAtOnce(QQuickWindow* window, const QString& text);

} // namespace kelvarro::testing
