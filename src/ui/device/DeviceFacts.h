#pragma once

#include "model/DeviceRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelvarro::ui {

// Texts of the device page that depend only on one device and its sessions.

// One row of a facts or details grid: the row name with its symbol, and the value shown.
struct FactRow {
    Q_GADGET
    QML_VALUE_TYPE(factRow)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString symbol MEMBER symbol)
    Q_PROPERTY(QString value MEMBER value)
public:
    QString name;
    QString symbol;
    QString value;

    bool operator==(const FactRow&) const = default;
};

// The first device with the id, or none; pages hold only the id and look the device up anew.
const CameraDevice* findDevice(const QList<CameraDevice>& devices, const QUuid& id);

bool isPhone(const CameraDevice& device);

// "Device & Camera Facts" for a phone, "Camera Facts" for a camera.
QString factsBoxTitle(const CameraDevice& device);
QList<FactRow> deviceFacts(const CameraDevice& device);

// "<manufacturer> · <model>".
QString manufacturerModelLine(const CameraDevice& device);

// The device's sessions in the store's order.
QList<BackupSession> sessionsOfDevice(const QList<BackupSession>& sessions, const QUuid& deviceID);
// The latest started of the device's sessions; of equal start times the one earlier in the list.
std::optional<BackupSession> lastBackupSession(const QList<BackupSession>& sessions, const QUuid& deviceID);

// The counts row of "Last Backup Contents": images and videos always, audio and transcoded when
// there are any. Each label's `name` is its text, `symbol` its icon.
QList<FactRow> lastBackupContentLabels(const BackupSession& session);
QString lastBackupFormatsLine(const BackupSession& session);

} // namespace kelvarro::ui
