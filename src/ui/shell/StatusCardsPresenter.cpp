/*
 * Turns the store's configuration, NAS state, cache counters and ledger state into the flags,
 * symbol names and sentences that the dashboard cards bind to. No getter keeps a copy: the values
 * are read from the store at call time, and the cache, NAS and ledger symbols are picked through
 * the matching flag getter, so icon and flag follow one rule. The constructor merges several store
 * notifications into the single `changed`, on which QML rereads its bindings. The two actions only
 * call into the store.
 */
#include "ui/shell/StatusCardsPresenter.h"

#include "store/AppStore.h"
#include "ui/common/Formatters.h"
#include "ui/common/ModelChanges.h"

namespace kelvarro::ui {

StatusCardsPresenter::StatusCardsPresenter(AppStore& store, const Formatters& format, QObject* parent)
    : QObject(parent), store_(store), format_(format)
{
    connect(&store, &AppStore::configurationChanged, this, &StatusCardsPresenter::changed);
    connect(&store, &AppStore::nasConnectionStatusChanged, this, &StatusCardsPresenter::changed);
    connect(&store, &AppStore::nasIsConnectedChanged, this, &StatusCardsPresenter::changed);
    // The online count in `coordinationDetail` comes from the nodes, which can change while the
    // configuration stays the same, so the node model needs its own link to `changed`.
    onEveryChange(store.coordinationNodesModel(), this, [this] { emit changed(); });
}

bool StatusCardsPresenter::showsCacheCard() const
{
    return store_.configuration().offlineCacheEnabled;
}

bool StatusCardsPresenter::cacheQueued() const
{
    return store_.cachedFileCount() >= 1;
}

QString StatusCardsPresenter::cacheSymbol() const
{
    return cacheQueued() ? QStringLiteral("internaldrive.fill.badge.clock") : QStringLiteral("internaldrive.fill");
}

QString StatusCardsPresenter::cacheDetail() const
{
    if (!cacheQueued())
        return QStringLiteral("Ready for travel · no files waiting for NAS sync");
    // The count fills %1 first; the two texts then go in together in a single pass, so a percent
    // sign inside one of them is not taken for a placeholder. Three cached files give "3 files
    // (...) queued · ...".
    return QStringLiteral("%1 files (%2) queued · %3")
        .arg(store_.cachedFileCount())
        .arg(format_.byteCount(store_.cachedBytes()), rawValue(store_.cacheSyncStatus()));
}

bool StatusCardsPresenter::nasConnected() const
{
    return store_.nasIsConnected();
}

QString StatusCardsPresenter::nasSymbol() const
{
    return nasConnected() ? QStringLiteral("externaldrive.connected.to.line.below.fill")
                          : QStringLiteral("network.slash");
}

QString StatusCardsPresenter::nasHeadline() const
{
    return QStringLiteral("Primary NAS · ") + store_.configuration().nasHost;
}

QString StatusCardsPresenter::nasDetail() const
{
    return store_.nasConnectionStatus() + QStringLiteral(" · ") + store_.configuration().nasMountPath;
}

QString StatusCardsPresenter::coordinationSymbol() const
{
    return store_.configuration().coordination.mode == CoordinationMode::coordinated
               ? QStringLiteral("point.3.filled.connected.trianglepath.dotted")
               : QStringLiteral("desktopcomputer");
}

QString StatusCardsPresenter::coordinationHeadline() const
{
    const CoordinationConfiguration& coordination = store_.configuration().coordination;
    return coordination.mode == CoordinationMode::coordinated
               ? QStringLiteral("Coordinated by ") + coordination.coordinatorName
               : QStringLiteral("Standalone on This Computer");
}

QString StatusCardsPresenter::coordinationDetail() const
{
    // The ledger state is checked before the coordination mode, because a ledger that is not open
    // turns backup off in either mode and that has to be what the card says. Without a default
    // branch, compilers that check enum switches can point out a state added later.
    switch (store_.ledgerState()) {
    case AppStore::LedgerState::open:
        break;
    case AppStore::LedgerState::readOnly:
        return QStringLiteral("Local ledger is read-only · backup and deletion are off");
    case AppStore::LedgerState::unavailable:
        return QStringLiteral("Local ledger could not be opened · backup and deletion are off");
    }
    if (store_.configuration().coordination.mode != CoordinationMode::coordinated)
        return QStringLiteral("Local authoritative ledger · all backup features available");
    qsizetype online = 0;
    // Counts only nodes that are online: three nodes with one offline read "2 devices online", and
    // an empty list reads "0 devices online".
    for (const CoordinationNode& node : store_.coordinationNodes())
        online += node.isOnline ? 1 : 0;
    return QStringLiteral("Shared deduplication ledger · %1 devices online · NAS receipts enabled").arg(online);
}

bool StatusCardsPresenter::ledgerHealthy() const
{
    return store_.ledgerState() == AppStore::LedgerState::open;
}

QString StatusCardsPresenter::ledgerLabel() const
{
    switch (store_.ledgerState()) {
    case AppStore::LedgerState::open:
        // An open ledger leaves the switch and gets the label after it.
        break;
    case AppStore::LedgerState::readOnly:
        return QStringLiteral("Read-only");
    case AppStore::LedgerState::unavailable:
        return QStringLiteral("Unavailable");
    }
    return QStringLiteral("Healthy");
}

QString StatusCardsPresenter::ledgerSymbol() const
{
    return ledgerHealthy() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
}

void StatusCardsPresenter::syncNow()
{
    store_.insertEvent(ActivityEvent::Severity::info, QStringLiteral("Manual deferred NAS sync requested"));
}

void StatusCardsPresenter::testConnection()
{
    store_.mockTestNASConnection();
}

} // namespace kelvarro::ui
