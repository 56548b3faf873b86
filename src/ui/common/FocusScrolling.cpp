#include "ui/common/FocusScrolling.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace kelvarro::ui {

namespace {

constexpr qreal kMargin = 12;

// The content position of `flickable` that shows [top, bottom] of its content.
void reveal(QQuickItem* flickable, qreal top, qreal bottom, Placement placement)
{
    const qreal view = flickable->height();
    const qreal origin = flickable->property("originY").toReal();
    const qreal extent = flickable->property("contentHeight").toReal();
    const qreal current = flickable->property("contentY").toReal();
    qreal wanted = placement == Placement::top ? top - kMargin : current;
    if (bottom + kMargin > wanted + view)
        wanted = bottom + kMargin - view;
    if (top - kMargin < wanted)
        wanted = top - kMargin;
    wanted = std::clamp(wanted, origin, std::max(origin, origin + extent - view));
    if (wanted != current)
        flickable->setProperty("contentY", wanted);
}

} // namespace

void scrollIntoView(QQuickItem* item, Placement placement)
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
        reveal(parent, area.top(), area.bottom(), placement);
    }
}

void scrollIntoViewAfterLayout(QQuickItem* item, Placement placement)
{
    QQuickWindow* window = item ? item->window() : nullptr;
    if (!window)
        return;
    // The window polishes its items (the layouts and views place their children) before it
    // reports that it animated, on the GUI thread, whichever render loop runs.
    QObject::connect(
        window, &QQuickWindow::afterAnimating, item,
        [target = QPointer<QQuickItem>(item), placement] { scrollIntoView(target, placement); },
        Qt::SingleShotConnection);
    window->update();
}

void followFocus(QQuickWindow& window)
{
    QObject::connect(&window, &QQuickWindow::activeFocusItemChanged, &window, [target = &window] {
        // After the layouts that the focus change may start (a page just loaded, a row opened).
        scrollIntoViewAfterLayout(target->activeFocusItem());
    });
}

} // namespace kelvarro::ui
