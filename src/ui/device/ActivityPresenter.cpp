/*
 * Keeps a filtered view of the store's event model for a page. The setters change filter_ and then
 * invalidate the proxy, which asks filterAcceptsRow about the rows again; data() unpacks the whole
 * event of a row into the page's own roles. countChanged also announces noMatch, so it is sent
 * even when the number of rows stays the same.
 */
#include "ui/device/ActivityPresenter.h"

#include "store/AppStore.h"

#include <utility>

namespace kelvarro::ui {

ActivityPresenter::ActivityPresenter(QObject* parent) : QSortFilterProxyModel(parent)
{
    connect(this, &QAbstractItemModel::rowsInserted, this, &ActivityPresenter::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &ActivityPresenter::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &ActivityPresenter::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &ActivityPresenter::countChanged);
}

QObject* ActivityPresenter::store() const
{
    return store_;
}

void ActivityPresenter::setStore(QObject* store)
{
    auto* appStore = qobject_cast<AppStore*>(store);
    // An object of another type casts to null and is treated like no store.
    if (appStore == store_)
        return;
    // Dropped before the new model is set, or the previous store's events would go on signalling
    // here. The exchange also empties the list, so no old handles remain when the new store is
    // null.
    for (const QMetaObject::Connection& connection : std::exchange(sourceConnections_, {}))
        disconnect(connection);
    store_ = appStore;
    setSourceModel(store_ ? store_->eventsModel() : nullptr);
    // Events that the filter hides still decide whether the page explains its empty list.
    if (QAbstractItemModel* source = sourceModel()) {
        sourceConnections_ = {
            connect(source, &QAbstractItemModel::rowsInserted, this, &ActivityPresenter::countChanged),
            connect(source, &QAbstractItemModel::rowsRemoved, this, &ActivityPresenter::countChanged),
            connect(source, &QAbstractItemModel::modelReset, this, &ActivityPresenter::countChanged),
        };
    }
    emit storeChanged();
    emit countChanged();
}

void ActivityPresenter::setSegment(int segment)
{
    if (segment == segment_)
        return;
    segment_ = segment;
    filter_.severity = severityForSegment(segment);
    invalidateFilter();
    emit segmentChanged();
    emit countChanged();
}

void ActivityPresenter::setSearch(const QString& search)
{
    if (search == filter_.search)
        return;
    filter_.search = search;
    invalidateFilter();
    emit searchChanged();
    // Going from one search without hits to another changes no row, so the proxy stays silent, yet
    // the noMatch text differs.
    emit countChanged();
}

QString ActivityPresenter::noMatch() const
{
    // An empty store gives no text, even with a filter set.
    if (rowCount() > 0 || !sourceModel() || sourceModel()->rowCount() == 0)
        return {};
    return filter_.noMatchText();
}

bool ActivityPresenter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // The source model must give the whole ActivityEvent under Qt::UserRole in column 0.
    const QVariant record = sourceModel()->data(sourceModel()->index(sourceRow, 0, sourceParent), Qt::UserRole);
    return filter_.matches(record.value<ActivityEvent>());
}

QVariant ActivityPresenter::data(const QModelIndex& index, int role) const
{
    // The range check relies on the four roles being consecutive; a new one must lie between these
    // two ends and get its own case below.
    if (role < TimestampRole || role > SeverityTintRole)
        return QSortFilterProxyModel::data(index, role);
    const auto event = QSortFilterProxyModel::data(index, Qt::UserRole).value<ActivityEvent>();
    switch (role) {
    case TimestampRole:
        return event.timestamp;
    case MessageRole:
        return event.message;
    case SeverityLabelRole:
        return severityLabel(event.severity);
    default:
        return severityTint(event.severity);
    }
}

QHash<int, QByteArray> ActivityPresenter::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(TimestampRole, QByteArrayLiteral("time"));
    names.insert(MessageRole, QByteArrayLiteral("text"));
    names.insert(SeverityLabelRole, QByteArrayLiteral("severityLabel"));
    names.insert(SeverityTintRole, QByteArrayLiteral("severityTint"));
    return names;
}

} // namespace kelvarro::ui
