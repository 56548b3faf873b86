#include "ui/common/AccessibleItems.h"

#include <QAccessible>
#include <QQuickItem>

// Qt's own description of an item, completed here, is private API of the Qt version the build
// uses (Debian's qt6-declarative-private-dev).
#include <private/qaccessiblequickitem_p.h>
#include <private/qquickitem_p.h>

namespace kelvarro::ui {

namespace {

class AccessibleItem final : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled())
            state.disabled = true;
        return state;
    }

    QVariant maximumValue() const override
    {
        const QVariant value = QAccessibleQuickItem::maximumValue();
        return value.isValid() ? value : item()->property("to");
    }
    QVariant minimumValue() const override
    {
        const QVariant value = QAccessibleQuickItem::minimumValue();
        return value.isValid() ? value : item()->property("from");
    }

protected:
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface && role() == QAccessible::ProgressBar)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleQuickItem::interface_cast(type);
    }
};

// Asked before Qt Quick's own factory, for the same items: those Qt Quick made accessible.
QAccessibleInterface* accessibleItem(const QString&, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    return new AccessibleItem(item);
}

} // namespace

void installAccessibleItems()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleItem);
        return true;
    }();
    (void)installed;
}

} // namespace kelvarro::ui
