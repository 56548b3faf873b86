/*
 * Serves the store's destination rules as list rows and passes edits back to the store. Rows are
 * read straight from the store's configuration on demand, so the state kept here is just the row
 * count last announced to the views. An edit goes out through updateConfiguration, and the views
 * are told to read again when the store's configurationChanged signal arrives.
 */
#include "ui/settings/DestinationsPresenter.h"

#include "ui/settings/DestinationRules.h"

#include "platform/Clock.h"
#include "store/AppStore.h"

namespace kelvarro::settings {

DestinationsPresenter::DestinationsPresenter(AppStore& store, const Clock& clock, QObject* parent)
    : QAbstractListModel(parent), store_(store), clock_(clock),
      rows_(static_cast<int>(store.configuration().destinations.size()))
{
    connect(&store_, &AppStore::configurationChanged, this, &DestinationsPresenter::configurationChanged);
}

int DestinationsPresenter::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : rows_;
}

QHash<int, QByteArray> DestinationsPresenter::roleNames() const
{
    return {{TitleRole, "title"},           {IconRole, "icon"},       {EnabledRole, "ruleEnabled"}, {RootRole, "root"},
            {TemplateRole, "pathTemplate"}, {ExampleRole, "example"}, {OpacityRole, "boxOpacity"}};
}

QVariant DestinationsPresenter::data(const QModelIndex& index, int role) const
{
    const QList<DestinationRule>& rules = store_.configuration().destinations;
    // The bound is the store's own list and not rows_, because the rule is read from there and the
    // two can differ until configurationChanged has run.
    if (!index.isValid() || index.row() >= rules.size())
        return {};
    const DestinationRule& rule = rules[index.row()];
    switch (role) {
    case TitleRole:
        return destinationTitle(rule.kind);
    case IconRole:
        return destinationIcon(rule.kind);
    case EnabledRole:
        return rule.enabled;
    case RootRole:
        return rule.root;
    case TemplateRole:
        return rule.pathTemplate;
    case ExampleRole:
        return rule.example(QString::fromUtf8(kExampleDeviceName), clock_.now(), clock_.timeZone());
    case OpacityRole:
        return destinationOpacity(rule);
    default:
        return {};
    }
}

void DestinationsPresenter::configurationChanged()
{
    // Rules are edited in place, never added or removed by this pane; a configuration that
    // arrives with another number of rules is taken as a new list.
    const int count = static_cast<int>(store_.configuration().destinations.size());
    if (count != rows_) {
        // rows_ changes between the begin and end calls, so views that ask for the count after the
        // reset get the new one.
        beginResetModel();
        rows_ = count;
        endResetModel();
        emit countChanged();
    } else if (rows_ > 0) {
        // No roles are named, so views treat every role as changed, and the example path is drawn
        // again with the clock's time of that read. The check above keeps an empty list from
        // asking for index(-1).
        emit dataChanged(index(0), index(rows_ - 1));
    }
}

void DestinationsPresenter::setEnabled(int row, bool enabled)
{
    // The row number comes from QML, and operator[] on the list needs an index within range.
    if (row < 0 || row >= rows_)
        return;
    store_.updateConfiguration(
        [&](AppConfiguration& configuration) { configuration.destinations[row].enabled = enabled; });
}

void DestinationsPresenter::setRoot(int row, const QString& root)
{
    if (row < 0 || row >= rows_)
        return;
    store_.updateConfiguration([&](AppConfiguration& configuration) { configuration.destinations[row].root = root; });
}

void DestinationsPresenter::setPathTemplate(int row, const QString& pathTemplate)
{
    if (row < 0 || row >= rows_)
        return;
    store_.updateConfiguration(
        [&](AppConfiguration& configuration) { configuration.destinations[row].pathTemplate = pathTemplate; });
}

} // namespace kelvarro::settings
