/*
 * Registers the four device presenters as creatable QML types of one module at version 1.0, once
 * per process.
 */
#include "ui/device/DeviceViews.h"

#include "ui/device/ActivityPresenter.h"
#include "ui/device/AndroidPanelPresenter.h"
#include "ui/device/DevicePagePresenter.h"
#include "ui/device/TransferStatusPresenter.h"

#include <QQmlEngine>

namespace kelvarro::ui {

void registerDeviceViewTypes()
{
    // The initializer of a local static runs a single time, even with concurrent callers, so a
    // repeated call registers nothing twice.
    static const bool registered = [] {
        const char* module = "Kelvarro.Device";
        qmlRegisterType<DevicePagePresenter>(module, 1, 0, "DevicePagePresenter");
        qmlRegisterType<AndroidPanelPresenter>(module, 1, 0, "AndroidPanelPresenter");
        qmlRegisterType<TransferStatusPresenter>(module, 1, 0, "TransferStatusPresenter");
        qmlRegisterType<ActivityPresenter>(module, 1, 0, "ActivityPresenter");
        return true;
    }();
    (void)registered;
}

} // namespace kelvarro::ui
