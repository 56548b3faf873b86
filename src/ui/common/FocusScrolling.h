#pragma once

class QQuickItem;
class QQuickWindow;

namespace kelvarro::ui {

// Scrolls every flickable around `item`, innermost first, the least that shows the whole item
// with a small margin (its top when it is taller than the view).
void scrollIntoView(QQuickItem* item);

// Keeps the item with the keyboard focus in view: a control that gets the focus on a long page
// is scrolled to, whether Tab, an arrow key or a dialog put it there.
void followFocus(QQuickWindow& window);

} // namespace kelvarro::ui
