#pragma once

namespace kelvarro::ui {

// Describes the items of the views to assistive technology as Qt Quick does, and adds what Qt 6.4
// leaves out: a disabled item is reported disabled (else a screen reader offers every button as
// usable), a progress bar gives its value, and a slider its bounds (`from`, `to`). Install before
// the first window is built: an item keeps the description it was first given.
void installAccessibleItems();

} // namespace kelvarro::ui
