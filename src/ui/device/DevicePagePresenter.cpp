/*
 * Links the device page to the store: a base presenter holds the store and device id, and the page
 * presenter adds facts, sessions and edits. Changing either property updates the internal wiring
 * first and then emits `changed`, on which QML reads the getters again. Those getters look the
 * device or session up anew each time. Edits go back through the store, whose list signals lead to
 * the next `changed`.
 */
#include "ui/device/DevicePagePresenter.h"

#include "store/AppStore.h"
#include "ui/device/DeviceFacts.h"

namespace kelvarro::ui {

namespace {

// The slot takes no arguments and Qt drops the surplus ones, so one slot fits five different
// signals. Passing the receiver as context ends the connections when it is destroyed.
void connectListChanges(QAbstractItemModel* model, QObject* receiver, const std::function<void()>& slot)
{
    QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::dataChanged, receiver, slot);
    QObject::connect(model, &QAbstractItemModel::modelReset, receiver, slot);
}

} // namespace

DeviceViewPresenter::DeviceViewPresenter(QObject* parent) : QObject(parent) {}

QObject* DeviceViewPresenter::store() const
{
    return store_;
}

void DeviceViewPresenter::setStore(QObject* store)
{
    // Null or an object of another type casts to null, which leaves the presenter without a store.
    auto* appStore = qobject_cast<AppStore*>(store);
    // Setting the same store again must stop here, or attach() would connect its signals twice and
    // each change would be reported twice.
    if (appStore == store_)
        return;
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = appStore;
    // Virtual, so a derived presenter connects its own signals too. It runs before the signals
    // below, so views that react to them find the new store wired up.
    if (store_)
        attach(*store_);
    emit storeChanged();
    emit changed();
}

// store_ is a QPointer and turns null when the store is destroyed, which is why callers test the
// result each time.
AppStore* DeviceViewPresenter::appStore() const
{
    return store_;
}

QString DeviceViewPresenter::deviceIDText() const
{
    return deviceID_.toString(QUuid::WithoutBraces);
}

void DeviceViewPresenter::setDeviceIDText(const QString& id)
{
    // Text that is no UUID parses to the null id. Ids are compared after parsing, so the same id
    // in other letter case counts as no change.
    const QUuid next(id);
    if (next == deviceID_)
        return;
    deviceID_ = next;
    // Runs before the signals so that the page's session filter already holds the new id when
    // views read again.
    deviceIDSet();
    emit deviceIDTextChanged();
    emit changed();
}

// The pointer is meant for immediate use; callers fetch it anew and do not store it.
const CameraDevice* DeviceViewPresenter::lookup() const
{
    return store_ ? findDevice(store_->devices(), deviceID_) : nullptr;
}

void DeviceViewPresenter::attach(AppStore& store)
{
    connectListChanges(store.devicesModel(), this, [this] { emit changed(); });
}

void DeviceSessionsModel::setDeviceID(const QUuid& id)
{
    deviceID_ = id;
    // Rows were accepted or rejected for the previous id, so the filter has to run again after the
    // id is replaced.
    invalidateFilter();
}

bool DeviceSessionsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Relies on the source model giving a BackupSession for Qt::UserRole in column 0.
    const QVariant record = sourceModel()->data(sourceModel()->index(sourceRow, 0, sourceParent), Qt::UserRole);
    return record.value<BackupSession>().deviceID == deviceID_;
}

DevicePagePresenter::DevicePagePresenter(QObject* parent) : DeviceViewPresenter(parent) {}

void DevicePagePresenter::attach(AppStore& store)
{
    DeviceViewPresenter::attach(store);
    // lastBackup() and lastBackupContents() depend on the session list, which the base does not
    // watch.
    connectListChanges(store.sessionsModel(), this, [this] { emit changed(); });
    sessions_.setSourceModel(store.sessionsModel());
}

void DevicePagePresenter::deviceIDSet()
{
    sessions_.setDeviceID(deviceID());
}

QVariant DevicePagePresenter::device() const
{
    const CameraDevice* device = lookup();
    // An unknown device gives an invalid QVariant; a known one is copied, so QML holds no pointer
    // into the store's list.
    return device ? QVariant::fromValue(*device) : QVariant();
}

DevicePageTexts DevicePagePresenter::page() const
{
    const CameraDevice* device = lookup();
    if (!device)
        return {};
    return {
        .nickname = device->displayName,
        .manufacturerModel = manufacturerModelLine(*device),
        .isPhone = isPhone(*device),
        .connected = device->isConnected,
        .hasCustomImage = device->customImagePath.has_value(),
        .factsTitle = factsBoxTitle(*device),
        .facts = deviceFacts(*device),
        .volumeName = device->volumeName,
        .volumeUUID = device->volumeUUID,
        .lastSeen = device->lastSeen,
    };
}

QVariant DevicePagePresenter::lastBackup() const
{
    if (!appStore())
        return {};
    const auto session = lastBackupSession(appStore()->sessions(), deviceID());
    return session ? QVariant::fromValue(*session) : QVariant();
}

BackupContents DevicePagePresenter::lastBackupContents() const
{
    if (!appStore())
        return {};
    const auto session = lastBackupSession(appStore()->sessions(), deviceID());
    // Without a session both the labels and the formats line stay empty, so not even the "Formats:
    // " prefix appears.
    if (!session)
        return {};
    return {lastBackupContentLabels(*session), lastBackupFormatsLine(*session)};
}

void DevicePagePresenter::setNickname(const QString& text)
{
    if (!appStore() || !lookup())
        return;
    // The edit is made on a copy and handed back as a whole list, so the store's own list changes
    // only through setDevices().
    QList<CameraDevice> devices = appStore()->devices();
    for (CameraDevice& device : devices) {
        if (device.id == deviceID()) {
            // Unchanged text returns before setDevices(), so it causes no store update.
            if (device.displayName == text)
                return;
            device.displayName = text;
            // Stops at the first match, the same record lookup() shows.
            break;
        }
    }
    appStore()->setDevices(devices);
}

void DevicePagePresenter::useImage(const QString& path)
{
    if (appStore())
        appStore()->setDeviceImage(deviceID(), path);
}

void DevicePagePresenter::useModelImage()
{
    // Passes an absent path, not an empty string, to ask for no chosen picture.
    if (appStore())
        appStore()->setDeviceImage(deviceID(), std::nullopt);
}

} // namespace kelvarro::ui
