#pragma once

// The presenters of the panes that hold stored settings: NAS connections, offline cache, general,
// safety and coordination. Every editable property reads `AppStore.configuration` and writes
// through the store (which saves 250 ms after the last change); nothing typed is validated.

#include "model/DeviceRecords.h"
#include "ui/common/ViewObjects.h"

#include <QIdentityProxyModel>
#include <QObject>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;

namespace kelvarro {
class AppStore;
struct AppConfiguration;
} // namespace kelvarro

namespace kelvarro::ui {

class FileChooser;
class Formatters;
class UrlOpener;

// Base of the presenters: one `changed` signal for every configuration change, and the typed edit.
class ConfigurationPresenter : public QObject {
    Q_OBJECT
public:
    explicit ConfigurationPresenter(AppStore& store, QObject* parent = nullptr);

signals:
    void changed();

protected:
    const AppConfiguration& configuration() const;
    template <typename Edit>
    void edit(Edit&& change);

    AppStore& store_;
};

// "%1 GB" style labels of the sliders: the value truncated toward zero; a value that is not finite
// or beyond a 64-bit integer shows as it is stored.
QString wholeNumberText(double value);

class NasPanePresenter final : public ConfigurationPresenter {
    Q_OBJECT
    QML_NAMED_ELEMENT(NasPane)
    QML_SINGLETON
    Q_PROPERTY(QString nasHost READ nasHost WRITE setNasHost NOTIFY changed)
    Q_PROPERTY(QString nasShare READ nasShare WRITE setNasShare NOTIFY changed)
    Q_PROPERTY(QString nasMountPath READ nasMountPath WRITE setNasMountPath NOTIFY changed)
    Q_PROPERTY(bool mountAutomatically READ mountAutomatically WRITE setMountAutomatically NOTIFY changed)
    Q_PROPERTY(bool nasUsesKeychain READ nasUsesKeychain WRITE setNasUsesKeychain NOTIFY changed)
    Q_PROPERTY(QString smbAddress READ smbAddress NOTIFY changed)
    Q_PROPERTY(QString authenticationText READ authenticationText NOTIFY changed)
    Q_PROPERTY(QString fallbackText READ fallbackText NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
public:
    static NasPanePresenter* create(QQmlEngine* engine, QJSEngine*) { return viewObject<NasPanePresenter>(engine); }
    NasPanePresenter(AppStore& store, UrlOpener& opener, QObject* parent = nullptr);

    QString nasHost() const;
    void setNasHost(const QString& value);
    QString nasShare() const;
    void setNasShare(const QString& value);
    QString nasMountPath() const;
    void setNasMountPath(const QString& value);
    bool mountAutomatically() const;
    void setMountAutomatically(bool value);
    bool nasUsesKeychain() const;
    void setNasUsesKeychain(bool value);
    QString smbAddress() const;
    QString authenticationText() const;
    QString fallbackText() const;
    QString statusText() const;
    bool connected() const;

    // "Test Connection" and "Reconnect".
    Q_INVOKABLE void testConnection();
    // "Open Mount in File Manager": hands the mount path, as typed, to the desktop only when it is
    // an existing folder, so that a typed path never opens a file or starts a program.
    Q_INVOKABLE void openMount();

private:
    UrlOpener& opener_;
};

class OfflineCachePresenter final : public ConfigurationPresenter {
    Q_OBJECT
    QML_NAMED_ELEMENT(OfflineCachePane)
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString directory READ directory WRITE setDirectory NOTIFY changed)
    Q_PROPERTY(double maximumGB READ maximumGB WRITE setMaximumGB NOTIFY changed)
    Q_PROPERTY(double minimumFreeGB READ minimumFreeGB WRITE setMinimumFreeGB NOTIFY changed)
    Q_PROPERTY(bool retrySyncAutomatically READ retrySyncAutomatically WRITE setRetrySyncAutomatically NOTIFY changed)
    Q_PROPERTY(bool releaseCacheAfterVerification READ releaseCacheAfterVerification WRITE
                   setReleaseCacheAfterVerification NOTIFY changed)
    Q_PROPERTY(bool allowsSourceDeletion READ allowsSourceDeletion WRITE setAllowsSourceDeletion NOTIFY changed)
    Q_PROPERTY(QString examplePath READ examplePath NOTIFY changed)
    Q_PROPERTY(QString maximumLabel READ maximumLabel NOTIFY changed)
    Q_PROPERTY(QString minimumFreeLabel READ minimumFreeLabel NOTIFY changed)
    Q_PROPERTY(QString deletionNote READ deletionNote NOTIFY changed)
public:
    static OfflineCachePresenter* create(QQmlEngine* engine, QJSEngine*)
    {
        return viewObject<OfflineCachePresenter>(engine);
    }
    OfflineCachePresenter(AppStore& store, FileChooser& chooser, QObject* parent = nullptr);

    bool enabled() const;
    void setEnabled(bool value);
    QString directory() const;
    void setDirectory(const QString& value);
    double maximumGB() const;
    void setMaximumGB(double value);
    double minimumFreeGB() const;
    void setMinimumFreeGB(double value);
    bool retrySyncAutomatically() const;
    void setRetrySyncAutomatically(bool value);
    bool releaseCacheAfterVerification() const;
    void setReleaseCacheAfterVerification(bool value);
    bool allowsSourceDeletion() const;
    void setAllowsSourceDeletion(bool value);
    // The directory with "~" expanded, then the sample partial file.
    QString examplePath() const;
    QString maximumLabel() const;
    QString minimumFreeLabel() const;
    QString deletionNote() const;

    // "Choose…": a confirmed folder replaces the directory; cancelling changes nothing.
    Q_INVOKABLE void chooseDirectory();

private:
    FileChooser& chooser_;
};

class GeneralSafetyPresenter final : public ConfigurationPresenter {
    Q_OBJECT
    QML_NAMED_ELEMENT(GeneralSafetyPane)
    QML_SINGLETON
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY changed)
    Q_PROPERTY(bool startAutomatically READ startAutomatically WRITE setStartAutomatically NOTIFY changed)
    Q_PROPERTY(bool notifications READ notifications WRITE setNotifications NOTIFY changed)
    Q_PROPERTY(bool preserveUnknownFiles READ preserveUnknownFiles WRITE setPreserveUnknownFiles NOTIFY changed)
    // The raw texts of the deletion policies, in order, and the index of the stored one.
    Q_PROPERTY(QStringList deletionPolicies READ deletionPolicies CONSTANT)
    Q_PROPERTY(int deletionPolicyIndex READ deletionPolicyIndex WRITE setDeletionPolicyIndex NOTIFY changed)
    Q_PROPERTY(double safetyMarginPercent READ safetyMarginPercent WRITE setSafetyMarginPercent NOTIFY changed)
    Q_PROPERTY(QString safetyMarginLabel READ safetyMarginLabel NOTIFY changed)
public:
    static GeneralSafetyPresenter* create(QQmlEngine* engine, QJSEngine*)
    {
        return viewObject<GeneralSafetyPresenter>(engine);
    }
    using ConfigurationPresenter::ConfigurationPresenter;

    bool launchAtLogin() const;
    void setLaunchAtLogin(bool value);
    bool startAutomatically() const;
    void setStartAutomatically(bool value);
    bool notifications() const;
    void setNotifications(bool value);
    bool preserveUnknownFiles() const;
    void setPreserveUnknownFiles(bool value);
    QStringList deletionPolicies() const;
    int deletionPolicyIndex() const;
    void setDeletionPolicyIndex(int index);
    double safetyMarginPercent() const;
    void setSafetyMarginPercent(double value);
    QString safetyMarginLabel() const;
};

// The coordination pane's non-primary nodes and clients, with their shown texts.
class CoordinationNodesModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1000,
        RoleTextRole,
        DetailRole,
        OnlineRole,
        StatusTextRole,
        CapabilitiesRole,
        PlatformSymbolRole
    };
    CoordinationNodesModel(AppStore& store, const Formatters& format, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    AppStore& store_;
    const Formatters& format_;
};

class ClientConnectionsModel final : public QIdentityProxyModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1000,
        PlatformTextRole,
        PlatformSymbolRole,
        PathTextRole,
        PathSymbolRole,
        AddressRole,
        OnlineRole,
        LastConnectedRole,
        FirstConnectedRole,
        SourcesRole,
        IsLastRole
    };
    ClientConnectionsModel(AppStore& store, const Formatters& format, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    AppStore& store_;
    const Formatters& format_;
};

// The texts of one client row and one node row.
QString platformSymbol(NodePlatform platform);
QString clientLastConnectedText(const ClientConnectionRecord& client, const Formatters& format);
QString clientFirstConnectedText(const ClientConnectionRecord& client, const Formatters& format);
QString clientSourcesText(const ClientConnectionRecord& client);
QString nodeStatusText(const CoordinationNode& node, const Formatters& format);

class CoordinationPresenter final : public ConfigurationPresenter {
    Q_OBJECT
    QML_NAMED_ELEMENT(CoordinationPane)
    QML_SINGLETON
    Q_PROPERTY(QStringList modes READ modes CONSTANT)
    Q_PROPERTY(int modeIndex READ modeIndex WRITE setModeIndex NOTIFY changed)
    Q_PROPERTY(bool coordinated READ coordinated NOTIFY changed)
    Q_PROPERTY(QString coordinatorName READ coordinatorName WRITE setCoordinatorName NOTIFY changed)
    Q_PROPERTY(QString coordinatorAddress READ coordinatorAddress WRITE setCoordinatorAddress NOTIFY changed)
    Q_PROPERTY(bool requireCoordinatorForDeletion READ requireCoordinatorForDeletion WRITE
                   setRequireCoordinatorForDeletion NOTIFY changed)
    Q_PROPERTY(bool allowOfflineCaching READ allowOfflineCaching WRITE setAllowOfflineCaching NOTIFY changed)
    Q_PROPERTY(bool writeNASReceipts READ writeNASReceipts WRITE setWriteNASReceipts NOTIFY changed)
    Q_PROPERTY(QString onlineText READ onlineText NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* nodes READ nodes CONSTANT)
    Q_PROPERTY(QAbstractItemModel* clients READ clients CONSTANT)
public:
    static CoordinationPresenter* create(QQmlEngine* engine, QJSEngine*)
    {
        return viewObject<CoordinationPresenter>(engine);
    }
    CoordinationPresenter(AppStore& store, const Formatters& format, QObject* parent = nullptr);

    // The segment titles, in case order: each mode's stored text, except where that names the
    // other platform.
    QStringList modes() const;
    int modeIndex() const;
    // Stores the mode; `enabled` keeps its stored value.
    void setModeIndex(int index);
    bool coordinated() const;
    QString coordinatorName() const;
    void setCoordinatorName(const QString& value);
    QString coordinatorAddress() const;
    void setCoordinatorAddress(const QString& value);
    bool requireCoordinatorForDeletion() const;
    void setRequireCoordinatorForDeletion(bool value);
    bool allowOfflineCaching() const;
    void setAllowOfflineCaching(bool value);
    bool writeNASReceipts() const;
    void setWriteNASReceipts(bool value);
    // "%1 online": the online nodes, primary ones included.
    QString onlineText() const;
    QAbstractItemModel* nodes() { return &nodes_; }
    QAbstractItemModel* clients() { return &clients_; }

    // "Test Coordinator": one info event at the front of the store's events, nothing else.
    Q_INVOKABLE void testCoordinator();

private:
    CoordinationNodesModel nodes_;
    ClientConnectionsModel clients_;
};

// The presenters above for one engine: `NasPane`, `OfflineCachePane`, `GeneralSafetyPane`,
// `CoordinationPane`.
class StoredSettingsPanes {
public:
    StoredSettingsPanes(AppStore& store, const Formatters& format, UrlOpener& opener, FileChooser& chooser);
    ~StoredSettingsPanes();

    void install(QQmlEngine& engine);

private:
    std::unique_ptr<NasPanePresenter> nas_;
    std::unique_ptr<OfflineCachePresenter> cache_;
    std::unique_ptr<GeneralSafetyPresenter> generalSafety_;
    std::unique_ptr<CoordinationPresenter> coordination_;
};

} // namespace kelvarro::ui
