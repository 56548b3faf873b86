/*
 * Feeds the QML lists of devices and recent sessions as proxies over the store's models. The
 * device proxy passes the store's rows and roles through and adds roles computed on each read from
 * the device at the same row number, so it must not sort or filter. Since one of those roles
 * depends on sessions, changes in the sessions model are turned into a change of the device rows.
 * The session proxy filters purely by position.
 */
#include "ui/shell/ShellModels.h"

#include "store/AppStore.h"
#include "ui/common/Formatters.h"
#include "ui/common/SessionSummary.h"

#include <algorithm>

namespace kelvarro::ui {

std::optional<BackupSession> latestSession(const QList<BackupSession>& sessions, const QUuid& deviceID)
{
    QList<BackupSession> own;
    for (const BackupSession& session : sessions) {
        if (session.deviceID == deviceID)
            own.append(session);
    }
    if (own.isEmpty())
        return std::nullopt;
    // For start times 9:00, 11:00 and 11:00 this returns the second entry; an unstable sort could
    // return either of the last two.
    std::stable_sort(own.begin(), own.end(),
                     [](const BackupSession& a, const BackupSession& b) { return a.startedAt > b.startedAt; });
    return own.first();
}

QString deviceRowAccessibleName(const CameraDevice& device)
{
    return device.displayName + (device.isConnected ? QStringLiteral(", connected") : QStringLiteral(", offline"));
}

QString deviceRowAccessibleHint(const CameraDevice& device)
{
    return device.isConnected ? QStringLiteral("Open device details and backup controls")
                              : QStringLiteral("Open saved device history and details");
}

DeviceRowsModel::DeviceRowsModel(AppStore& store, const SessionWidgets& widgets, const Formatters& format,
                                 QObject* parent)
    : QIdentityProxyModel(parent), store_(store), widgets_(widgets), format_(format)
{
    setSourceModel(store.devicesModel());
    // The source model knows only devices, so without this a new session would leave the rows
    // showing the previous one.
    onEveryChange(store.sessionsModel(), this, [this] { sessionsChanged(); });
}

void DeviceRowsModel::sessionsChanged()
{
    // An empty model has no last row: rowCount() - 1 would be -1 and give an invalid index.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {LatestSessionRole});
}

QVariant DeviceRowsModel::data(const QModelIndex& index, int role) const
{
    // Roles below RowKeyRole belong to the source model; the large offset from Qt::UserRole leaves
    // room for them.
    if (role < RowKeyRole)
        return QIdentityProxyModel::data(index, role);
    // The values come from the store's list and not from the source model, so the row is checked
    // against that list before at() is called.
    if (!index.isValid() || index.row() >= store_.devices().size())
        return {};
    const CameraDevice& device = store_.devices().at(index.row());
    switch (role) {
    case RowKeyRole:
        return QStringLiteral("device:") + device.id.toString(QUuid::WithoutBraces);
    case DeviceIDRole:
        return device.id.toString(QUuid::WithoutBraces);
    case DisplayNameRole:
        return device.displayName;
    case ModelNameRole:
        return device.model;
    case ConnectedRole:
        return device.isConnected;
    case StatusTextRole:
        return device.isConnected ? QStringLiteral("Connected") : QStringLiteral("Offline");
    case AccessibleNameRole:
        return deviceRowAccessibleName(device);
    case AccessibleHintRole:
        return deviceRowAccessibleHint(device);
    case WaitingLineRole:
        return device.isConnected ? QStringLiteral("%1 files waiting").arg(device.filesWaiting)
                                  : QStringLiteral("Last seen ") + format_.relativeDate(device.lastSeen);
    case LatestSessionRole: {
        // Filters and sorts the sessions anew on each read; nothing is remembered between calls.
        const auto latest = latestSession(store_.sessions(), device.id);
        // A device without sessions yields a default SessionWidget, so QML receives the same type
        // either way.
        return QVariant::fromValue(latest ? widgets_.session(*latest) : SessionWidget());
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> DeviceRowsModel::roleNames() const
{
    // Starts from the source's names, since the new ones alone would hide the store's roles from
    // QML.
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(RowKeyRole, "rowKey");
    names.insert(DeviceIDRole, "rowDeviceID");
    names.insert(DisplayNameRole, "rowName");
    names.insert(ModelNameRole, "rowModel");
    names.insert(ConnectedRole, "rowConnected");
    names.insert(StatusTextRole, "rowStatus");
    names.insert(AccessibleNameRole, "rowAccessibleName");
    names.insert(AccessibleHintRole, "rowAccessibleHint");
    names.insert(WaitingLineRole, "rowWaitingLine");
    names.insert(LatestSessionRole, "rowLatestSession");
    return names;
}

RecentSessionsModel::RecentSessionsModel(AppStore& store, QObject* parent) : QSortFilterProxyModel(parent)
{
    setSourceModel(store.sessionsModel());
    // Which rows are the first five changes with every insert, move and removal above them.
    onEveryChange(store.sessionsModel(), this, [this] { invalidateRowsFilter(); });
}

bool RecentSessionsModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // Rows 0 to 4 pass. No sorting happens here, so "newest first" rests on the order of the
    // store's list.
    return sourceRow < kLimit;
}

} // namespace kelvarro::ui
