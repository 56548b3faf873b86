#pragma once

namespace kelvarro::ui {

// Makes the device pages' presenters known to QML as the module "Kelvarro.Device". Call once
// before the first page loads.
void registerDeviceViewTypes();

} // namespace kelvarro::ui
