/*
 * Connects the stored settings to QML: getters read the store's live configuration, setters pass a
 * small edit function back to the store, and the store's change signal comes back as the
 * presenters' shared changed signal, on which bindings read again. No presenter keeps its own copy
 * of a setting, so an edit made in one pane also reaches texts derived from it in another. Two
 * proxy models add display roles to the store's node and client models, reading the records from
 * the store's lists by row. The store, formatter, opener and chooser are held by reference and
 * must outlive the objects built here.
 */
#include "ui/settings/StoredSettingsPanes.h"

#include "platform/Dates.h"
#include "store/AppStore.h"
#include "ui/common/Formatters.h"
#include "ui/common/ModelChanges.h"
#include "ui/common/PlatformSeams.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvarro::ui {

ConfigurationPresenter::ConfigurationPresenter(AppStore& store, QObject* parent) : QObject(parent), store_(store)
{
    // One signal covers the whole configuration, so a change to any field makes QML read again
    // every property that notifies through changed.
    connect(&store, &AppStore::configurationChanged, this, &ConfigurationPresenter::changed);
}

// Returns a reference into the store, so callers see the state at the time of the call and should
// not hold on to it across an edit.
const AppConfiguration& ConfigurationPresenter::configuration() const
{
    return store_.configuration();
}

// The template body lives in this source file, so only code here can instantiate it. A presenter
// defined in another source file would need the body moved to the header.
template <typename Edit>
void ConfigurationPresenter::edit(Edit&& change)
{
    // The setters' lambdas capture their arguments by reference, so the store has to run the edit
    // before this call returns; a deferred edit would read dead variables.
    store_.updateConfiguration(std::forward<Edit>(change));
}

QString wholeNumberText(double value)
{
    // Casting a double outside the qint64 range is undefined behaviour, so the bound sits just
    // under 2^63, about 9.22e18. Below it 12.9 becomes "12" and -0.5 becomes "0"; a value of
    // 9.2e18 takes this branch and shows as "9.2e+18".
    if (!std::isfinite(value) || std::abs(value) >= 9.2e18)
        return QString::number(value);
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

// --- NAS --------------------------------------------------------------------------------------

NasPanePresenter::NasPanePresenter(AppStore& store, UrlOpener& opener, QObject* parent)
    : ConfigurationPresenter(store, parent), opener_(opener)
{
    // Connection status and the connected flag come from the store itself and not from the
    // configuration, so the base class's signal does not cover them. Without these two connections
    // statusText and connected would go stale in QML.
    connect(&store, &AppStore::nasConnectionStatusChanged, this, &NasPanePresenter::changed);
    connect(&store, &AppStore::nasIsConnectedChanged, this, &NasPanePresenter::changed);
}

QString NasPanePresenter::nasHost() const
{
    return configuration().nasHost;
}
void NasPanePresenter::setNasHost(const QString& value)
{
    edit([&](AppConfiguration& c) { c.nasHost = value; });
}
QString NasPanePresenter::nasShare() const
{
    return configuration().nasShare;
}
void NasPanePresenter::setNasShare(const QString& value)
{
    edit([&](AppConfiguration& c) { c.nasShare = value; });
}
QString NasPanePresenter::nasMountPath() const
{
    return configuration().nasMountPath;
}
void NasPanePresenter::setNasMountPath(const QString& value)
{
    edit([&](AppConfiguration& c) { c.nasMountPath = value; });
}
bool NasPanePresenter::mountAutomatically() const
{
    return configuration().mountAutomatically;
}
void NasPanePresenter::setMountAutomatically(bool value)
{
    edit([&](AppConfiguration& c) { c.mountAutomatically = value; });
}
bool NasPanePresenter::nasUsesKeychain() const
{
    return configuration().nasUsesKeychain;
}
void NasPanePresenter::setNasUsesKeychain(bool value)
{
    edit([&](AppConfiguration& c) { c.nasUsesKeychain = value; });
}

QString NasPanePresenter::smbAddress() const
{
    // Plain joining without escaping or checks: the separator stays even when a part is empty, so
    // with both fields empty the scheme is followed by three slashes.
    return QStringLiteral("smb://") + configuration().nasHost + QStringLiteral("/") + configuration().nasShare;
}

QString NasPanePresenter::authenticationText() const
{
    return configuration().nasUsesKeychain ? QStringLiteral("Desktop keyring") : QStringLiteral("Ask when connecting");
}

// Depends on the flag that the offline cache presenter edits. It stays current because both
// presenters listen to the same store signal.
QString NasPanePresenter::fallbackText() const
{
    return configuration().offlineCacheEnabled ? QStringLiteral("Verified local cache")
                                               : QStringLiteral("Pause backup");
}

QString NasPanePresenter::statusText() const
{
    return store_.nasConnectionStatus();
}
bool NasPanePresenter::connected() const
{
    return store_.nasIsConnected();
}

void NasPanePresenter::testConnection()
{
    store_.mockTestNASConnection();
}

void NasPanePresenter::openMount()
{
    const QString path = configuration().nasMountPath;
    // A missing path, a regular file and an empty setting all end here silently, and the opener is
    // not called.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    // fromLocalFile treats the text as a path, so characters such as # or % in a folder name are
    // not parsed as URL syntax.
    opener_.open(QUrl::fromLocalFile(path));
}

// --- offline cache ----------------------------------------------------------------------------

OfflineCachePresenter::OfflineCachePresenter(AppStore& store, FileChooser& chooser, QObject* parent)
    : ConfigurationPresenter(store, parent), chooser_(chooser)
{
}

bool OfflineCachePresenter::enabled() const
{
    // The same flag selects the fallback text of the NAS pane.
    return configuration().offlineCacheEnabled;
}
void OfflineCachePresenter::setEnabled(bool value)
{
    edit([&](AppConfiguration& c) { c.offlineCacheEnabled = value; });
}
QString OfflineCachePresenter::directory() const
{
    return configuration().offlineCacheDirectory;
}
void OfflineCachePresenter::setDirectory(const QString& value)
{
    edit([&](AppConfiguration& c) { c.offlineCacheDirectory = value; });
}
double OfflineCachePresenter::maximumGB() const
{
    return configuration().offlineCacheMaximumGB;
}
void OfflineCachePresenter::setMaximumGB(double value)
{
    edit([&](AppConfiguration& c) { c.offlineCacheMaximumGB = value; });
}
double OfflineCachePresenter::minimumFreeGB() const
{
    return configuration().offlineCacheMinimumFreeGB;
}
void OfflineCachePresenter::setMinimumFreeGB(double value)
{
    edit([&](AppConfiguration& c) { c.offlineCacheMinimumFreeGB = value; });
}
bool OfflineCachePresenter::retrySyncAutomatically() const
{
    return configuration().retrySyncAutomatically;
}
void OfflineCachePresenter::setRetrySyncAutomatically(bool value)
{
    edit([&](AppConfiguration& c) { c.retrySyncAutomatically = value; });
}
bool OfflineCachePresenter::releaseCacheAfterVerification() const
{
    return configuration().releaseCacheAfterVerification;
}
void OfflineCachePresenter::setReleaseCacheAfterVerification(bool value)
{
    edit([&](AppConfiguration& c) { c.releaseCacheAfterVerification = value; });
}
bool OfflineCachePresenter::allowsSourceDeletion() const
{
    return configuration().cacheAllowsSourceDeletion;
}
void OfflineCachePresenter::setAllowsSourceDeletion(bool value)
{
    edit([&](AppConfiguration& c) { c.cacheAllowsSourceDeletion = value; });
}

QString OfflineCachePresenter::examplePath() const
{
    QString folder = store_.fileManager().expandingTilde(configuration().offlineCacheDirectory);
    // Strips trailing slashes so that the join below adds exactly one: "/cache//" becomes
    // "/cache". The size test keeps a lone "/" from being cut down to an empty string.
    while (folder.endsWith(u'/') && folder.size() > 1)
        folder.chop(1);
    const QString sample = QStringLiteral("Sony_A7_IV/2026/08/IMG_8432.ARW.partial");
    // The root folder already ends in the separator, so adding another would make the example
    // start with two slashes.
    return folder == QLatin1String("/") ? folder + sample : folder + QStringLiteral("/") + sample;
}

QString OfflineCachePresenter::maximumLabel() const
{
    return wholeNumberText(configuration().offlineCacheMaximumGB) + QStringLiteral(" GB");
}

QString OfflineCachePresenter::minimumFreeLabel() const
{
    return wholeNumberText(configuration().offlineCacheMinimumFreeGB) + QStringLiteral(" GB free");
}

QString OfflineCachePresenter::deletionNote() const
{
    // The warning appears exactly while source deletion from cache is allowed, so its wording must
    // stay in step with what that flag permits.
    return configuration().cacheAllowsSourceDeletion
               ? QStringLiteral("Warning: this permits removal from the card before the NAS has a verified copy. The "
                                "cache on this computer is temporarily the only managed copy.")
               : QStringLiteral("Recommended: keep originals on the card until the NAS copy is verified.");
}

void OfflineCachePresenter::chooseDirectory()
{
    const auto folder = chooser_.chooseFolder(QStringLiteral("Use Cache Directory"), QString());
    // A confirmed but empty result is treated like a cancel. Otherwise the path is made absolute
    // and cleaned before it is stored, so "/data/cache/../photos" becomes "/data/photos"; text
    // typed into the field goes through setDirectory unchanged.
    if (folder && !folder->isEmpty())
        setDirectory(QDir::cleanPath(QFileInfo(*folder).absoluteFilePath()));
}

// --- general and safety -----------------------------------------------------------------------

bool GeneralSafetyPresenter::launchAtLogin() const
{
    return configuration().launchAtLogin;
}
void GeneralSafetyPresenter::setLaunchAtLogin(bool value)
{
    edit([&](AppConfiguration& c) { c.launchAtLogin = value; });
}
bool GeneralSafetyPresenter::startAutomatically() const
{
    return configuration().startAutomatically;
}
void GeneralSafetyPresenter::setStartAutomatically(bool value)
{
    edit([&](AppConfiguration& c) { c.startAutomatically = value; });
}
bool GeneralSafetyPresenter::notifications() const
{
    return configuration().notifications;
}
void GeneralSafetyPresenter::setNotifications(bool value)
{
    edit([&](AppConfiguration& c) { c.notifications = value; });
}
bool GeneralSafetyPresenter::preserveUnknownFiles() const
{
    return configuration().preserveUnknownFiles;
}
void GeneralSafetyPresenter::setPreserveUnknownFiles(bool value)
{
    edit([&](AppConfiguration& c) { c.preserveUnknownFiles = value; });
}

// Lists the texts in allCases order. The index getter and setter both depend on that order, so
// sorting or filtering here would make a selection store the wrong policy.
QStringList GeneralSafetyPresenter::deletionPolicies() const
{
    QStringList texts;
    for (DeletionPolicy policy : allCases<DeletionPolicy>())
        texts.append(rawValue(policy));
    return texts;
}

// Finds the position by raw text, which therefore has to be unique among the policies. A stored
// policy that is not in the list gives -1, meaning no selection.
int GeneralSafetyPresenter::deletionPolicyIndex() const
{
    return deletionPolicies().indexOf(rawValue(configuration().deletionPolicy));
}

void GeneralSafetyPresenter::setDeletionPolicyIndex(int index)
{
    const auto& policies = allCases<DeletionPolicy>();
    // Rejects -1, which a QML selector reports when nothing is selected, as well as positions past
    // the end. With n policies the accepted range is 0 to n - 1, and a rejected index causes no
    // store update.
    if (index < 0 || index >= int(policies.size()))
        return;
    edit([&](AppConfiguration& c) { c.deletionPolicy = policies[index]; });
}

double GeneralSafetyPresenter::safetyMarginPercent() const
{
    return configuration().safetyMarginPercent;
}
void GeneralSafetyPresenter::setSafetyMarginPercent(double value)
{
    edit([&](AppConfiguration& c) { c.safetyMarginPercent = value; });
}

QString GeneralSafetyPresenter::safetyMarginLabel() const
{
    // Only the label is truncated; the stored margin keeps its fraction, so 7.8 shows as "7%".
    return wholeNumberText(configuration().safetyMarginPercent) + QStringLiteral("%");
}

// --- coordination rows ------------------------------------------------------------------------

QString platformSymbol(NodePlatform platform)
{
    // Every platform other than android shares the desktop symbol, including one added to the enum
    // later.
    return platform == NodePlatform::android ? QStringLiteral("smartphone") : QStringLiteral("desktopcomputer");
}

namespace {

QString pathSymbol(ConnectionPath path)
{
    switch (path) {
    case ConnectionPath::lan:
        return QStringLiteral("network");
    case ConnectionPath::vpn:
        return QStringLiteral("lock.shield");
    case ConnectionPath::offline:
        return QStringLiteral("circle.slash");
    }
    // Gives an empty symbol name for a value outside the enumerators.
    return {};
}

} // namespace

// The order of the tests matters: an online client reads "Online now" whatever its stored date.
// The distant-past date stands for no recorded connection, and is caught before formatting so that
// it does not show up as a huge relative time.
QString clientLastConnectedText(const ClientConnectionRecord& client, const Formatters& format)
{
    if (client.isOnline)
        return QStringLiteral("Online now");
    if (isDistantPast(client.lastConnected))
        return QStringLiteral("Never");
    return format.relativeDate(client.lastConnected);
}

// Returns an empty string when no first connection is recorded, so the prefix does not appear
// without a date.
QString clientFirstConnectedText(const ClientConnectionRecord& client, const Formatters& format)
{
    if (isDistantPast(client.firstConnected))
        return {};
    return QStringLiteral("First: ") + format.abbreviatedDate(client.firstConnected);
}

QString clientSourcesText(const ClientConnectionRecord& client)
{
    return client.syncedSources.isEmpty() ? QStringLiteral("None yet")
                                          : client.syncedSources.join(QStringLiteral(" · "));
}

// Follows the same order as the client text, online first and the distant-past marker second, but
// here the marker reads as "Not paired".
QString nodeStatusText(const CoordinationNode& node, const Formatters& format)
{
    if (node.isOnline)
        return QStringLiteral("Online");
    if (isDistantPast(node.lastSeen))
        return QStringLiteral("Not paired");
    return QStringLiteral("Last seen ") + format.relativeDate(node.lastSeen);
}

CoordinationNodesModel::CoordinationNodesModel(AppStore& store, const Formatters& format, QObject* parent)
    : QSortFilterProxyModel(parent), store_(store), format_(format)
{
    // Comes after the reference members are set, because once a source is attached the proxy may
    // call filterAcceptsRow, which reads the store. The store's model stays owned elsewhere;
    // setSourceModel takes no ownership.
    setSourceModel(store.coordinationNodesModel());
}

// Reads the node list directly instead of asking the source model, so source row r must be element
// r of that list. The size test rejects a row that the list does not hold.
bool CoordinationNodesModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    return sourceRow < store_.coordinationNodes().size() && !store_.coordinationNodes().at(sourceRow).isPrimary;
}

QVariant CoordinationNodesModel::data(const QModelIndex& index, int role) const
{
    // The added roles start at Qt::UserRole + 1000, which is 1256. Lower roles go to the source
    // model through the base class, so the source's own roles have to stay below that number.
    if (role < NameRole)
        return QSortFilterProxyModel::data(index, role);
    // Hidden primary nodes shift the numbering: if source row 0 is primary, proxy row 0 maps to
    // source row 1. An invalid index maps to row -1, which the next test catches.
    const int row = mapToSource(index).row();
    if (row < 0 || row >= store_.coordinationNodes().size())
        return {};
    const CoordinationNode& node = store_.coordinationNodes().at(row);
    switch (role) {
    case NameRole:
        return node.name;
    case RoleTextRole:
        return rawValue(node.role);
    case DetailRole:
        return node.detail;
    case OnlineRole:
        return node.isOnline;
    case StatusTextRole:
        return nodeStatusText(node, format_);
    case CapabilitiesRole:
        return node.capabilities.join(QStringLiteral(" · "));
    case PlatformSymbolRole:
        return platformSymbol(node.platform);
    default:
        return {};
    }
}

QHash<int, QByteArray> CoordinationNodesModel::roleNames() const
{
    // Starts from the source's names so that delegates can still use its roles next to the added
    // ones. A new entry in the Role enum needs both a name here and a case in data().
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(NameRole, "rowName");
    names.insert(RoleTextRole, "rowRole");
    names.insert(DetailRole, "rowDetail");
    names.insert(OnlineRole, "rowOnline");
    names.insert(StatusTextRole, "rowStatus");
    names.insert(CapabilitiesRole, "rowCapabilities");
    names.insert(PlatformSymbolRole, "rowPlatformSymbol");
    return names;
}

ClientConnectionsModel::ClientConnectionsModel(AppStore& store, const Formatters& format, QObject* parent)
    : QIdentityProxyModel(parent), store_(store), format_(format)
{
    setSourceModel(store.clientConnectionsModel());
}

QVariant ClientConnectionsModel::data(const QModelIndex& index, int role) const
{
    if (role < NameRole)
        return QIdentityProxyModel::data(index, role);
    const QList<ClientConnectionRecord>& clients = store_.clientConnections();
    // An identity proxy keeps the source's row numbers, so the row indexes the store's list
    // directly, without the mapping that the filtered node model needs.
    if (!index.isValid() || index.row() >= clients.size())
        return {};
    const ClientConnectionRecord& client = clients.at(index.row());
    switch (role) {
    case NameRole:
        return client.clientName;
    case PlatformTextRole:
        return rawValue(client.platform);
    case PlatformSymbolRole:
        return platformSymbol(client.platform);
    case PathTextRole:
        return rawValue(client.path);
    case PathSymbolRole:
        return pathSymbol(client.path);
    case AddressRole:
        return client.address;
    case OnlineRole:
        return client.isOnline;
    case LastConnectedRole:
        return clientLastConnectedText(client, format_);
    case FirstConnectedRole:
        return clientFirstConnectedText(client, format_);
    case SourcesRole:
        return clientSourcesText(client);
    // The divider after a row is left out after the last one (by identity, as the list is drawn).
    case IsLastRole:
        // The range test above has shown that the list holds at least one client, so last() has an
        // element to return.
        return client.id == clients.last().id;
    default:
        return {};
    }
}

QHash<int, QByteArray> ClientConnectionsModel::roleNames() const
{
    // Keeps the source's role names and adds the display ones, as the node model does.
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(NameRole, "rowName");
    names.insert(PlatformTextRole, "rowPlatform");
    names.insert(PlatformSymbolRole, "rowPlatformSymbol");
    names.insert(PathTextRole, "rowPath");
    names.insert(PathSymbolRole, "rowPathSymbol");
    names.insert(AddressRole, "rowAddress");
    names.insert(OnlineRole, "rowOnline");
    names.insert(LastConnectedRole, "rowLastConnected");
    names.insert(FirstConnectedRole, "rowFirstConnected");
    names.insert(SourcesRole, "rowSources");
    names.insert(IsLastRole, "rowIsLast");
    return names;
}

// --- coordination -----------------------------------------------------------------------------

namespace {

// The stored "This Mac Only" names the other platform; its segment reads as on this one.
QString modeTitle(CoordinationMode mode)
{
    return mode == CoordinationMode::standalone ? QStringLiteral("This Computer Only") : rawValue(mode);
}

} // namespace

CoordinationPresenter::CoordinationPresenter(AppStore& store, const Formatters& format, QObject* parent)
    : ConfigurationPresenter(store, parent), nodes_(store, format), clients_(store, format)
{
    // The online count comes from the nodes and not from the configuration, so node model changes
    // must also raise changed. Without this onlineText would update only after some setting was
    // edited.
    onEveryChange(store.coordinationNodesModel(), this, [this] { emit changed(); });
}

// Keeps the allCases order without leaving any mode out, because modeIndex and setModeIndex use
// positions in that same list.
QStringList CoordinationPresenter::modes() const
{
    QStringList texts;
    for (CoordinationMode mode : allCases<CoordinationMode>())
        texts.append(modeTitle(mode));
    return texts;
}

int CoordinationPresenter::modeIndex() const
{
    const auto& modes = allCases<CoordinationMode>();
    // Compares enum values and not titles, since modeTitle rewrites the text of standalone. A mode
    // missing from the list would give the list's size, not -1 as deletionPolicyIndex does.
    return int(std::find(modes.begin(), modes.end(), configuration().coordination.mode) - modes.begin());
}

void CoordinationPresenter::setModeIndex(int index)
{
    const auto& modes = allCases<CoordinationMode>();
    // Ignores an empty selection (-1) and positions past the end, so modes[index] below stays
    // within the list.
    if (index < 0 || index >= int(modes.size()))
        return;
    edit([&](AppConfiguration& c) { c.coordination.mode = modes[index]; });
}

bool CoordinationPresenter::coordinated() const
{
    // Derived from the mode alone, so setModeIndex changes it too, and the shared signal updates
    // both.
    return configuration().coordination.mode == CoordinationMode::coordinated;
}

QString CoordinationPresenter::coordinatorName() const
{
    return configuration().coordination.coordinatorName;
}
void CoordinationPresenter::setCoordinatorName(const QString& value)
{
    edit([&](AppConfiguration& c) { c.coordination.coordinatorName = value; });
}
QString CoordinationPresenter::coordinatorAddress() const
{
    return configuration().coordination.coordinatorAddress;
}
void CoordinationPresenter::setCoordinatorAddress(const QString& value)
{
    edit([&](AppConfiguration& c) { c.coordination.coordinatorAddress = value; });
}
bool CoordinationPresenter::requireCoordinatorForDeletion() const
{
    return configuration().coordination.requireCoordinatorForDeletion;
}
void CoordinationPresenter::setRequireCoordinatorForDeletion(bool value)
{
    edit([&](AppConfiguration& c) { c.coordination.requireCoordinatorForDeletion = value; });
}
bool CoordinationPresenter::allowOfflineCaching() const
{
    // This is a field of the coordination settings, separate from offlineCacheEnabled, which the
    // offline cache pane switches. Changing one leaves the other as it was.
    return configuration().coordination.allowOfflineCaching;
}
void CoordinationPresenter::setAllowOfflineCaching(bool value)
{
    edit([&](AppConfiguration& c) { c.coordination.allowOfflineCaching = value; });
}
bool CoordinationPresenter::writeNASReceipts() const
{
    return configuration().coordination.writeNASReceipts;
}
void CoordinationPresenter::setWriteNASReceipts(bool value)
{
    edit([&](AppConfiguration& c) { c.coordination.writeNASReceipts = value; });
}

QString CoordinationPresenter::onlineText() const
{
    qsizetype online = 0;
    // Counts over the store's full list and not the filtered model, so the number can exceed the
    // online rows shown. An online primary with one online and one offline secondary gives "2
    // online", while only one listed row is online.
    for (const CoordinationNode& node : store_.coordinationNodes())
        online += node.isOnline ? 1 : 0;
    return QStringLiteral("%1 online").arg(online);
}

void CoordinationPresenter::testCoordinator()
{
    store_.insertEvent(ActivityEvent::Severity::info, QStringLiteral("Coordinator connection test requested"));
}

// --- installation -----------------------------------------------------------------------------

StoredSettingsPanes::StoredSettingsPanes(AppStore& store, const Formatters& format, UrlOpener& opener,
                                         FileChooser& chooser)
    : nas_(std::make_unique<NasPanePresenter>(store, opener)),
      cache_(std::make_unique<OfflineCachePresenter>(store, chooser)),
      generalSafety_(std::make_unique<GeneralSafetyPresenter>(store)),
      coordination_(std::make_unique<CoordinationPresenter>(store, format))
{
}

StoredSettingsPanes::~StoredSettingsPanes() = default;

// Passes the presenters by reference while this object keeps ownership, so it must live as long as
// the engine's views use them. The create() functions in the header look presenters up by type and
// engine, so install belongs before any view that uses these panes is loaded.
void StoredSettingsPanes::install(QQmlEngine& engine)
{
    provideToViews(engine, *nas_);
    provideToViews(engine, *cache_);
    provideToViews(engine, *generalSafety_);
    provideToViews(engine, *coordination_);
}

} // namespace kelvarro::ui
