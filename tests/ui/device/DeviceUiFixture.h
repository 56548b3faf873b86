#pragma once

// The device pages in the real window over the real store and the fake phone.

#include "ui/support/UiFixture.h"

#include <QQuickItem>
#include <QTest>

namespace kelvarro::testing {

class DeviceUiTest : public UiTest {
protected:
    // The first phone of the registry (the fake phone after discovery).
    const CameraDevice& firstDevice() const { return store->devices().front(); }
    QString deviceKey(const QUuid& id) const { return QStringLiteral("device:") + id.toString(QUuid::WithoutBraces); }

    // Starts the shell and opens the page of the device with `id` (the first device when none).
    QQuickItem* openDevicePage(std::optional<QUuid> id = std::nullopt)
    {
        if (!shell)
            startShell();
        const QUuid device = id ? *id : firstDevice().id;
        mainWindow()->setProperty("selection", deviceKey(device));
        processEvents();
        return page();
    }

    QQuickItem* item(const QString& objectName) const { return findItem(mainWindow(), objectName); }
    QString textOf(const QString& objectName) const
    {
        QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(objectName);
    }
    bool enabled(const QString& objectName) const
    {
        QQuickItem* found = item(objectName);
        return found && found->isEnabled();
    }

    // Scrolls the page so that the item is on screen, then clicks it like a person would.
    bool press(QQuickItem* target)
    {
        if (!target || !target->isEnabled())
            return false;
        for (QQuickItem* parent = target->parentItem(); parent; parent = parent->parentItem()) {
            if (parent->inherits("QQuickFlickable")) {
                const QPointF inContent =
                    target->mapToItem(parent->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
                const qreal maxY = std::max<qreal>(0, parent->property("contentHeight").toReal() - parent->height());
                parent->setProperty("contentY", std::clamp<qreal>(inContent.y() - parent->height() / 3, 0, maxY));
                processEvents();
                break;
            }
        }
        return click(target);
    }
    bool press(const QString& objectName) { return press(item(objectName)); }

    // Opens a confirmation with its button and returns the dialog's confirm button.
    QQuickItem* openConfirmation(const QString& buttonName)
    {
        if (!press(buttonName))
            return nullptr;
        settle([&] { return item(QStringLiteral("confirmationConfirm")) != nullptr; });
        return item(QStringLiteral("confirmationConfirm"));
    }

    // Types into the focused item, one key at a time (QTest has no text helper for windows).
    void typeText(const QString& text)
    {
        typeAtOnce(mainWindow(), text);
        processEvents();
    }

    QStringList eventMessages() const { return messagesOf(store->events()); }
};

} // namespace kelvarro::testing
