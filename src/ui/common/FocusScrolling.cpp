#include "ui/common/FocusScrolling.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace kelvarro::ui {

namespace {

constexpr qreal kMargin = 12;

// The content position of `flickable` that shows [top, bottom] of its content.
void reveal(QQuickItem* flickable, qreal top, qreal bottom)
{
    const qreal view = flickable->height();
    const qreal origin = flickable->property("originY").toReal();
    const qreal extent = flickable->property("contentHeight").toReal();
    const qreal current = flickable->property("contentY").toReal();
    qreal wanted = current;
    if (bottom + kMargin > wanted + view)
        wanted = bottom + kMargin - view;
    if (top - kMargin < wanted)
        wanted = top - kMargin;
    wanted = std::clamp(wanted, origin, std::max(origin, origin + extent - view));
    if (wanted != current)
        flickable->setProperty("contentY", wanted);
}

} // namespace

void scrollIntoView(QQuickItem* item)
{
    if (!item)
        return;
    for (QQuickItem* parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (!parent->inherits("QQuickFlickable"))
            continue;
        auto* content = qvariant_cast<QQuickItem*>(parent->property("contentItem"));
        if (!content)
            continue;
        // The content item sits at -contentY, so its coordinates are those of contentY.
        const QRectF area = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        reveal(parent, area.top(), area.bottom());
    }
}

void followFocus(QQuickWindow& window)
{
    QObject::connect(&window, &QQuickWindow::activeFocusItemChanged, &window, [target = &window] {
        // After the layouts that the focus change may start (a page just loaded, a row opened).
        QPointer<QQuickItem> item = target->activeFocusItem();
        QMetaObject::invokeMethod(
            target, [item] { scrollIntoView(item); }, Qt::QueuedConnection);
    });
}

} // namespace kelvarro::ui
