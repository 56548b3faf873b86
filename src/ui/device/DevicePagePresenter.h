#pragma once

#include "ui/device/DeviceFacts.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
class AppStore;
struct CameraDevice;
} // namespace kelvarro

namespace kelvarro::ui {

// Base of the device views' presenters: the store and the id of the device shown. The device is
// looked up anew on every change of the store's devices, never kept.
class DeviceViewPresenter : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QObject* appStore READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString deviceIDText READ deviceIDText WRITE setDeviceIDText NOTIFY deviceIDTextChanged)
    Q_PROPERTY(bool found READ found NOTIFY changed)

public:
    explicit DeviceViewPresenter(QObject* parent = nullptr);

    QObject* store() const;
    void setStore(QObject* store);
    // The id as the views hold it, as text; deviceID() is the same id.
    QString deviceIDText() const;
    void setDeviceIDText(const QString& id);
    bool found() const { return lookup() != nullptr; }

    AppStore* appStore() const;
    const QUuid& deviceID() const { return deviceID_; }
    // The first device with the id, or none.
    const CameraDevice* lookup() const;

signals:
    void storeChanged();
    void deviceIDTextChanged();
    // Anything the view shows may have changed.
    void changed();

protected:
    // Called with the new store before `changed`; connect further store signals here.
    virtual void attach(AppStore& store);
    virtual void deviceIDSet() {}

private:
    QPointer<AppStore> store_;
    QUuid deviceID_;
};

// The sessions of one device, in the store's order, as a live view of the store's session list.
class DeviceSessionsModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setDeviceID(const QUuid& id);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QUuid deviceID_;
};

// The device page's header, facts and identity; empty for a device the store does not know.
struct DevicePageTexts {
    Q_GADGET
    QML_VALUE_TYPE(devicePageTexts)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QString manufacturerModel MEMBER manufacturerModel)
    Q_PROPERTY(bool isPhone MEMBER isPhone)
    Q_PROPERTY(bool connected MEMBER connected)
    Q_PROPERTY(bool hasCustomImage MEMBER hasCustomImage)
    Q_PROPERTY(QString factsTitle MEMBER factsTitle)
    Q_PROPERTY(QList<kelvarro::ui::FactRow> facts MEMBER facts)
    Q_PROPERTY(QString volumeName MEMBER volumeName)
    Q_PROPERTY(QString volumeUUID MEMBER volumeUUID)
    Q_PROPERTY(QDateTime lastSeen MEMBER lastSeen)
public:
    QString nickname;
    QString manufacturerModel;
    bool isPhone = false;
    bool connected = false;
    bool hasCustomImage = false;
    QString factsTitle;
    QList<FactRow> facts;
    QString volumeName;
    QString volumeUUID;
    QDateTime lastSeen;
};

// What the last backup of a device held: a label for each kind of media ("12 images" as the
// row's name, with its symbol), and the formats line; empty without sessions.
struct BackupContents {
    Q_GADGET
    QML_VALUE_TYPE(backupContents)
    Q_PROPERTY(QList<kelvarro::ui::FactRow> labels MEMBER labels)
    Q_PROPERTY(QString formats MEMBER formats)
public:
    QList<FactRow> labels;
    QString formats;
};

// The device page: header, facts, identity and backup history of one device.
// The base is named in full: the QML type registrar finds a base class by the name written here.
class DevicePagePresenter : public kelvarro::ui::DeviceViewPresenter {
    Q_OBJECT
    QML_ELEMENT
    // The device record for the shared picture widget.
    Q_PROPERTY(QVariant device READ device NOTIFY changed)
    Q_PROPERTY(kelvarro::ui::DevicePageTexts page READ page NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* sessions READ sessions CONSTANT)
    // The session record summarised under "Last Backup Contents"; null without sessions.
    Q_PROPERTY(QVariant lastBackup READ lastBackup NOTIFY changed)
    Q_PROPERTY(kelvarro::ui::BackupContents lastBackupContents READ lastBackupContents NOTIFY changed)

public:
    explicit DevicePagePresenter(QObject* parent = nullptr);

    QVariant device() const;
    DevicePageTexts page() const;
    QAbstractItemModel* sessions() { return &sessions_; }
    QVariant lastBackup() const;
    BackupContents lastBackupContents() const;

    // Every edit of the nickname field, exactly as typed; dropped when the device is gone.
    Q_INVOKABLE void setNickname(const QString& text);
    // A chosen picture's path.
    Q_INVOKABLE void useImage(const QString& path);
    Q_INVOKABLE void useModelImage();

protected:
    void attach(AppStore& store) override;
    void deviceIDSet() override;

private:
    DeviceSessionsModel sessions_;
};

} // namespace kelvarro::ui
