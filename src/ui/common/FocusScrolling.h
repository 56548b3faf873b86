#pragma once

class QQuickItem;
class QQuickWindow;

namespace kelvarro::ui {

enum class Placement {
    // The least scrolling that shows the whole item (its top when it is taller than the view).
    nearest,
    // The item's top at the top of the view, as far as the content allows: room below it for an
    // item that grows.
    top,
};

// Scrolls every flickable around `item`, innermost first, so that it shows with a small margin.
void scrollIntoView(QQuickItem* item, Placement placement = Placement::nearest);

// The same once the window has laid out its next frame: for an item that was just created, shown
// or grown, whose place the layouts have not worked out yet.
void scrollIntoViewAfterLayout(QQuickItem* item, Placement placement = Placement::nearest);

// Keeps the item with the keyboard focus in view: a control that gets the focus on a long page
// is scrolled to, whether Tab, an arrow key or a dialog put it there.
void followFocus(QQuickWindow& window);

} // namespace kelvarro::ui
