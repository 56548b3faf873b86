/*
 * Connects the app store to a QML panel: store signals and a one-second timer become change
 * signals, upon which QML reads the properties again, worked out anew from the store through the
 * format functions. The noted movement is the state kept between reports that lets the speed text
 * tell a stalled step. The log takes its own path, through a proxy that keeps the newest rows.
 * Until a store is set the getters give empty or false values.
 */
#include "ui/device/TransferStatusPresenter.h"

#include "store/AppStore.h"
#include "ui/device/AndroidPanel.h"
#include "ui/device/TransferStatusFormat.h"

namespace kelvarro::ui {

RecentTransferLogModel::RecentTransferLogModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void RecentTransferLogModel::setSourceModel(QAbstractItemModel* model)
{
    // The base class goes first so that its own row handlers are connected, and so run, before the
    // invalidation added here.
    QSortFilterProxyModel::setSourceModel(model);
    // Which rows are the newest depends on the count.
    connect(model, &QAbstractItemModel::rowsInserted, this, &QSortFilterProxyModel::invalidate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &QSortFilterProxyModel::invalidate);
}

bool RecentTransferLogModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // The count comes from the source, since the proxy's own count is the result of this filter.
    return sourceRow >= firstVisibleLogEntry(sourceModel()->rowCount(sourceParent));
}

QVariant RecentTransferLogModel::data(const QModelIndex& index, int role) const
{
    // The two extra roles are answered from the whole entry found under Qt::UserRole; other roles
    // pass straight through.
    if (role != TimestampRole && role != MessageRole)
        return QSortFilterProxyModel::data(index, role);
    const auto entry = QSortFilterProxyModel::data(index, Qt::UserRole).value<TransferLogEntry>();
    return role == TimestampRole ? QVariant(entry.timestamp) : QVariant(entry.message);
}

QHash<int, QByteArray> RecentTransferLogModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(TimestampRole, QByteArrayLiteral("time"));
    names.insert(MessageRole, QByteArrayLiteral("text"));
    return names;
}

TransferStatusPresenter::TransferStatusPresenter(QObject* parent) : QObject(parent)
{
    // Runs from construction on, with or without a store; timed() stays empty until there is
    // progress.
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &TransferStatusPresenter::timedChanged);
    tick_.start();
    // A zero-interval single shot fires once control is back in the event loop, so several row
    // changes made in one go end in one call of publishLogCount().
    logSettled_.setSingleShot(true);
    logSettled_.setInterval(0);
    connect(&logSettled_, &QTimer::timeout, this, &TransferStatusPresenter::publishLogCount);
}

QObject* TransferStatusPresenter::store() const
{
    return store_;
}

void TransferStatusPresenter::setStore(QObject* store)
{
    // An object of another type casts to null and so clears the store, just as passing null does.
    auto* appStore = qobject_cast<AppStore*>(store);
    if (appStore == store_)
        return;
    if (store_)
        disconnect(store_, nullptr, this, nullptr);
    store_ = appStore;
    moved_.reset();
    if (store_) {
        // Before the texts that read it.
        connect(store_, &AppStore::transferProgressChanged, this, &TransferStatusPresenter::noteMovement);
        // Progress already present counts as moved at this moment, because the store's earlier
        // reports were not followed here.
        noteMovement();
        // Qt runs slots in the order they were connected, so noteMovement() has updated the
        // movement time before QML is told to read timed().
        for (auto signal : {&AppStore::transferProgressChanged, &AppStore::statusChanged,
                            &AppStore::configurationChanged, &AppStore::androidOperationRunningChanged}) {
            connect(store_, signal, this, &TransferStatusPresenter::changed);
            connect(store_, signal, this, &TransferStatusPresenter::timedChanged);
        }
        connect(store_, &AppStore::androidOperationFinished, this, &TransferStatusPresenter::operationEnded);
        connect(store_, &AppStore::transferProgressChanged, this, &TransferStatusPresenter::headlineChanged);
        connect(store_, &AppStore::statusChanged, this, &TransferStatusPresenter::headlineChanged);
        log_.setSourceModel(store_->transferLogModel());
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
            connect(store_->transferLogModel(), signal, this, [this] {
                // The count waits for the timer, while the headline depends on the log only for a
                // failed operation and is announced at once.
                logSettled_.start();
                if (store_->status() == BackupStatus::failed)
                    emit headlineChanged();
            });
        }
    }
    // Recorded before the signals, so a pending logSettled_ timeout finds the count unchanged and
    // does not announce it again.
    publishedLogCount_ = logCount();
    emit storeChanged();
    emit changed();
    emit headlineChanged();
    emit timedChanged();
    emit logCountChanged();
}

void TransferStatusPresenter::publishLogCount()
{
    const int count = logCount();
    if (count == publishedLogCount_)
        return;
    publishedLogCount_ = count;
    emit logCountChanged();
}

void TransferStatusPresenter::noteMovement()
{
    // Dropping the note lets the next operation start its still time anew, even if its first
    // report equals the last one.
    if (!visible()) {
        moved_.reset();
        return;
    }
    const EngineProgress& report = *store_->transferProgress();
    const Movement now{report.phase,          report.message,        report.currentFile,  report.archivingFile,
                       report.completedFiles, report.completedBytes, report.skippedFiles, report.failedFiles};
    // An equal report leaves movedAt_ alone, so the still time grows through repeated reports.
    // Totals and the fraction are not compared, so a change in these alone is no movement.
    if (moved_ == now)
        return;
    moved_ = now;
    movedAt_ = store_->environment().clock->monotonic();
}

// Cut to whole seconds: 4999 ms give 4 s, still below kStillLimit. It dereferences the store, so
// call it only once visible() holds, as timed() does.
std::chrono::seconds TransferStatusPresenter::stillFor() const
{
    if (!moved_)
        return {};
    return std::chrono::duration_cast<std::chrono::seconds>(store_->environment().clock->monotonic() - movedAt_);
}

// The QPointer reads null once the store is destroyed, so getters that begin with this check cover
// that case too.
bool TransferStatusPresenter::visible() const
{
    return store_ && store_->transferProgress().has_value();
}

bool TransferStatusPresenter::running() const
{
    return store_ && (store_->androidOperationRunning() || transferIsRunning(store_->status()));
}

bool TransferStatusPresenter::cancelOffered() const
{
    return store_ && store_->androidOperationRunning();
}

TransferSnapshot TransferStatusPresenter::snapshot() const
{
    if (!visible())
        return {};
    const EngineProgress& progress = *store_->transferProgress();
    const bool isRunning = running();
    const QString destination = localDestination(store_->configuration().services);
    return {
        .fileCount = fileCountText(progress, isRunning),
        .indeterminate = filesUnknown(progress, isRunning),
        .fraction = progress.fraction,
        .progressTint = progressTint(progress),
        .currentFile = currentFileText(progress),
        .message = messageLineText(progress),
        .archiving = archivingText(progress, isRunning),
        .deletionNote = deletionNoteShown(progress),
        .destination = store_->environment().fileManager->expandingTilde(destination),
        .counters = transferCounters(progress),
    };
}

TransferHeadline TransferStatusPresenter::headline() const
{
    if (!visible())
        return {};
    const bool failed = store_->status() == BackupStatus::failed;
    // The messages are copied for a failed operation only, the one case in which
    // transferHeadline() looks at them.
    QStringList log;
    if (failed) {
        for (const TransferLogEntry& entry : store_->transferLog())
            log.append(entry.message);
    }
    return transferHeadline(*store_->transferProgress(), failed, log);
}

TransferClockTexts TransferStatusPresenter::timed() const
{
    if (!visible())
        return {};
    const EngineProgress& progress = *store_->transferProgress();
    const bool isRunning = running();
    // This time serves the average and the elapsed text, both measured from startedAt; stillFor()
    // uses the monotonic reading instead, matching movedAt_.
    const QDateTime now = store_->environment().clock->now();
    return {byteLineText(progress, isRunning), speedText(progress, isRunning, now, stillFor()),
            logHeaderText(progress, isRunning, now)};
}

// Counts the whole log, not the rows that log_ lets through, so it can grow past the visible
// limit.
int TransferStatusPresenter::logCount() const
{
    return store_ ? int(store_->transferLog().size()) : 0;
}

void TransferStatusPresenter::cancel()
{
    if (store_)
        store_->cancelBackup();
}

} // namespace kelvarro::ui
