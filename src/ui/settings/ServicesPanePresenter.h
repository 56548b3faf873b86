#pragma once

#include "ui/common/ViewObjects.h"
#include "ui/settings/ServicesListModel.h"
#include "ui/settings/ServicesPageRules.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kelvarro {
class AppStore;
}

namespace kelvarro::settings {

// What the "Services & Priority" pane, its rows, their panels and the Flickr sheet show and do,
// as `ServicesPane` in QML. Holds no state of its own beyond the rows it recomputes from the
// store; every action is one store call, and every edit one assignment of the configuration.
class ServicesPanePresenter final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ServicesPane)
    QML_SINGLETON
    Q_PROPERTY(QAbstractListModel* services READ services CONSTANT)
    Q_PROPERTY(bool showsFirstRunBox READ showsFirstRunBox NOTIFY changed)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY changed)
    Q_PROPERTY(bool canCompleteSetup READ canCompleteSetup NOTIFY changed)
    Q_PROPERTY(QUrl activationAddress READ activationAddress NOTIFY changed)
    Q_PROPERTY(QString archiveLeftBehindNote READ archiveLeftBehindNote NOTIFY changed)
    Q_PROPERTY(QList<kelvarro::settings::AddServiceItem> addServiceItems READ addServiceItemsValue CONSTANT)
    Q_PROPERTY(QStringList formatTitles READ formatTitles CONSTANT)
    Q_PROPERTY(QString dragFormat READ dragFormat CONSTANT)
    Q_PROPERTY(QString removalMessage READ removalMessageText CONSTANT)
    Q_PROPERTY(QString catchUpMessage READ catchUpMessageText CONSTANT)
    Q_PROPERTY(QUrl flickrAppGardenAddress READ flickrAppGardenAddress CONSTANT)

public:
    static ServicesPanePresenter* create(QQmlEngine* engine, QJSEngine*)
    {
        return ui::viewObject<ServicesPanePresenter>(engine);
    }
    explicit ServicesPanePresenter(AppStore& store, QObject* parent = nullptr);

    QAbstractListModel* services() { return &model_; }
    ServicesListModel& model() { return model_; }
    bool showsFirstRunBox() const;
    QStringList warnings() const;
    bool canCompleteSetup() const;
    QUrl activationAddress() const;
    QList<AddServiceItem> addServiceItemsValue() const;
    QStringList formatTitles() const;
    QString dragFormat() const;
    QString removalMessageText() const;
    QString catchUpMessageText() const;
    QUrl flickrAppGardenAddress() const;

    // First-run box.
    Q_INVOKABLE void recheckDestinations();
    Q_INVOKABLE void completeInitialSetup();

    // Order. Row positions go to the store as they are: it translates them into the whole order.
    Q_INVOKABLE void addService(int menuItem);
    // True once for the row of the service the last addService added: the pane scrolls to it.
    Q_INVOKABLE bool takeAdded(const QString& serviceID);
    Q_INVOKABLE void moveRows(const QVariantList& rows, int destination);
    // Starts a drag on a row: the payload its drag carries, or "" for a row that cannot be dragged.
    Q_INVOKABLE QString beginDrag(const QString& serviceID);
    Q_INVOKABLE void dragEntered(const QString& targetID, const QStringList& formats, const QString& payload);
    Q_INVOKABLE void dropped();
    // A drag that ended anywhere leaves no dragged service behind.
    Q_INVOKABLE void dragEnded();

    // The row.
    Q_INVOKABLE void setName(const QString& serviceID, const QString& name);
    Q_INVOKABLE void setEnabled(const QString& serviceID, bool enabled);
    Q_INVOKABLE void setRequired(const QString& serviceID, bool required);
    // What the action button asks for: "chooseGoogleCredentials", "showFlickrSetup",
    // "confirmReprocess", or "" when it started the work itself (YouTube setup) or did nothing.
    Q_INVOKABLE QString pressAction(const QString& serviceID);
    Q_INVOKABLE void configureGooglePhotos(const QString& serviceID, const QString& filePath);
    Q_INVOKABLE void configureFlickr(const QString& serviceID, const QString& key, const QString& secret);
    Q_INVOKABLE bool canAuthorizeFlickr(const QString& key, const QString& secret) const;
    Q_INVOKABLE void reprocess(const QString& serviceID);
    // "Use This Disk" asks first: askDisk notes the disk the question names, and acceptDisk, the
    // user's word, takes that disk and no other for the service's folder.
    Q_INVOKABLE void askDisk(const QString& serviceID);
    Q_INVOKABLE void acceptDisk(const QString& serviceID);
    Q_INVOKABLE void removeService(const QString& serviceID);

    // The configuration panel.
    Q_INVOKABLE void setDetail(const QString& serviceID, const QString& detail);
    Q_INVOKABLE void setDestination(const QString& serviceID, const QString& destination);
    // A folder picked in the folder dialog; one on a listed mount point where nothing is mounted is
    // refused, and the row says why.
    Q_INVOKABLE void chooseDestination(const QString& serviceID, const QString& destination);
    // What choosing `destination` for the archive leaves behind, asked first; "" when nothing.
    Q_INVOKABLE QString archiveMoveQuestion(const QString& serviceID, const QString& destination) const;
    QString archiveLeftBehindNote() const;
    Q_INVOKABLE void dismissArchiveLeftBehindNote();
    Q_INVOKABLE void setRemoteLocation(const QString& serviceID, const QString& remoteLocation);
    Q_INVOKABLE void setMedia(const QString& serviceID, const QString& mediaKind, bool accepted);
    Q_INVOKABLE void setFormat(const QString& serviceID, int formatChoice);
    Q_INVOKABLE void setTranscode(const QString& serviceID, bool transcode);

signals:
    void changed();

private:
    ServiceRowFacts facts(const ServiceConfiguration& service) const;
    void refresh();
    // The service's first position in the configuration, for an id in text form.
    std::optional<int> indexOf(const QString& serviceID) const;
    // One assignment of the configuration with the service's entry replaced; nothing for an id
    // the configuration does not hold.
    void editService(const QString& serviceID, const std::function<void(ServiceConfiguration&)>& edit);

    AppStore& store_;
    QString added_;
    QHash<QString, std::optional<FileSystemIdentity>> askedDisks_;
    ServicesListModel model_;
};

} // namespace kelvarro::settings
