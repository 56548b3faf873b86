#pragma once

#include "model/DeviceRecords.h"
#include "ui/common/ModelChanges.h"
#include "ui/common/ViewObjects.h"

#include <QIdentityProxyModel>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
class AppStore;
}

namespace kelvarro::ui {

class Formatters;
class SessionWidgets;

// The newest session of a device: its sessions in the store's order, stably sorted by start time,
// later first; of equal start times the one first in the store's list. None without sessions.
std::optional<BackupSession> latestSession(const QList<BackupSession>& sessions, const QUuid& deviceID);

// The sidebar's accessible name of a device row: "Pixel, connected" / "Pixel, offline".
QString deviceRowAccessibleName(const CameraDevice& device);
QString deviceRowAccessibleHint(const CameraDevice& device);

// The store's device list with what the sidebar, the dashboard's cards and the panel show of each
// device, in roles named "row…" beside the store's own ("record" is the device). Rows follow the store's list one to
// one (its inserts, moves and removals pass through).
class DeviceRowsModel final : public QIdentityProxyModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeviceRows)
    QML_SINGLETON
public:
    static DeviceRowsModel* create(QQmlEngine* engine, QJSEngine*) { return viewObject<DeviceRowsModel>(engine); }

    enum Role {
        RowKeyRole = Qt::UserRole + 1000, // "device:<id>", the sidebar's selection value
        DeviceIDRole,
        DisplayNameRole,
        ModelNameRole,
        ConnectedRole,
        StatusTextRole, // "Connected" / "Offline"
        AccessibleNameRole,
        AccessibleHintRole,
        WaitingLineRole,   // "12 files waiting" / "Last seen yesterday"
        LatestSessionRole, // the SessionWidget of the newest session, or the empty one
    };

    DeviceRowsModel(AppStore& store, const SessionWidgets& widgets, const Formatters& format,
                    QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void sessionsChanged();

    AppStore& store_;
    const SessionWidgets& widgets_;
    const Formatters& format_;
};

// The first five sessions of the store's list, newest first.
class RecentSessionsModel final : public QSortFilterProxyModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(RecentSessions)
    QML_SINGLETON
public:
    static RecentSessionsModel* create(QQmlEngine* engine, QJSEngine*)
    {
        return viewObject<RecentSessionsModel>(engine);
    }

    static constexpr int kLimit = 5;
    explicit RecentSessionsModel(AppStore& store, QObject* parent = nullptr);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

} // namespace kelvarro::ui
