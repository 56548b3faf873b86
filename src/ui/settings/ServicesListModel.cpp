/*
 * Presents the services as a list model in which each row is a stored ServiceRowFacts, and data
 * turns that snapshot into roles through the row and panel rules. Facts enter through update,
 * which asks the facts_ callback about each service in page order and then reshapes the old rows
 * into the new ones with remove, move and insert signals. Rows are matched by service id, so a
 * service keeps its row when it is renamed or reordered. Between updates the rows stay as they
 * were, so update has to be called for a change to show.
 */
#include "ui/settings/ServicesListModel.h"

#include "ui/settings/ServicePanelRules.h"
#include "ui/settings/ServicesPageRules.h"

#include "model/ServiceKindFacts.h"
#include "platform/Uuid.h"

#include <algorithm>

namespace kelvarro::settings {

namespace {

// The archive's default description names the other platform. Configurations keep it as
// written; while it is unedited it reads as on this one.
QString shownDetail(const QString& detail)
{
    // The comparison covers the whole text, so a description edited by even one character is shown
    // as written. Just the shown text is replaced; the stored one stays.
    if (detail ==
        QLatin1String(
            "Verified safety copy on this Mac; retained while offline and until required destinations succeed"))
        return QStringLiteral(
            "Verified safety copy on this computer; retained while offline and until required destinations succeed");
    return detail;
}

} // namespace

// The model starts without rows; the callback is kept here and first called by update.
ServicesListModel::ServicesListModel(FactsSource facts, QObject* parent)
    : QAbstractListModel(parent), facts_(std::move(facts))
{
}

int ServicesListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> ServicesListModel::roleNames() const
{
    // Delegates in QML bind to these names, so renaming one here breaks its bindings without a
    // compile error. A new role needs an entry here and a case in data.
    return {
        {ServiceIdRole, "serviceId"},
        {KindRole, "kind"},
        {NameRole, "name"},
        {DetailRole, "detail"},
        {IsEnabledRole, "isEnabled"},
        {IsRequiredRole, "isRequired"},
        {IsArchiveRole, "isArchive"},
        {IsGooglePhotosRole, "isGooglePhotos"},
        {HandleIconRole, "handleIcon"},
        {HandleTooltipRole, "handleTooltip"},
        {RequiredTooltipRole, "requiredTooltip"},
        {KindIconRole, "kindIcon"},
        {StatusLineRole, "statusLine"},
        {StatusIconRole, "statusIcon"},
        {StatusToneRole, "statusTone"},
        {OperationalRole, "operational"},
        {CanCatchUpRole, "canCatchUp"},
        {RunningRole, "running"},
        {CanResumeRole, "canResume"},
        {DeletionBlockedRole, "deletionBlocked"},
        {ShowsActionRole, "showsAction"},
        {ActionLabelRole, "actionLabel"},
        {ActionIconRole, "actionIcon"},
        {ActionHelpRole, "actionHelp"},
        {ActionEnabledRole, "actionEnabled"},
        {KindNoteRole, "kindNote"},
        {KindNoteIconRole, "kindNoteIcon"},
        {ShowsDestinationRole, "showsDestination"},
        {DestinationRole, "destination"},
        {ShowsRemoteRole, "showsRemote"},
        {RemoteLabelRole, "remoteLabel"},
        {RemotePlaceholderRole, "remotePlaceholder"},
        {RemoteLocationRole, "remoteLocation"},
        {AcceptedMediaRole, "acceptedMedia"},
        {ShowsOutputRole, "showsOutput"},
        {FormatIndexRole, "formatIndex"},
        {TranscodeEnabledRole, "transcodeEnabled"},
        {ShowsVisibilityRole, "showsVisibility"},
        {ShowsWhyRequiredRole, "showsWhyRequired"},
        {RemovalTitleRole, "removalTitle"},
        {CatchUpTitleRole, "catchUpTitle"},
        {CatchUpConfirmLabelRole, "catchUpConfirmLabel"},
        {CanAcceptDiskRole, "canAcceptDisk"},
        {DiskLineRole, "diskLine"},
        {RefusedChoiceRole, "refusedChoice"},
        {DiskQuestionTitleRole, "diskQuestionTitle"},
        {DiskQuestionMessageRole, "diskQuestionMessage"},
    };
}

QVariant ServicesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const ServiceRowFacts& facts = rows_[index.row()];
    const ServiceConfiguration& service = facts.service;
    // Worked out from the kind on each call, so the panel flags need no place in the stored facts.
    const PanelRows panel = panelRows(service.kind);
    switch (role) {
    case ServiceIdRole:
        return uuidString(service.id);
    case KindRole:
        return rawValue(service.kind);
    case NameRole:
        return service.name;
    case DetailRole:
        return shownDetail(service.detail);
    case IsEnabledRole:
        return service.isEnabled;
    case IsRequiredRole:
        return service.isRequiredForDeletion;
    case IsArchiveRole:
        return service.kind == ServiceKind::localStorage;
    case IsGooglePhotosRole:
        return service.kind == ServiceKind::googlePhotos;
    case HandleIconRole:
        return handleIcon(service.kind);
    case HandleTooltipRole:
        return handleTooltip(service.kind);
    case RequiredTooltipRole:
        return requiredTooltip(service.kind);
    case KindIconRole:
        return QString::fromUtf8(serviceKindFacts(service.kind).symbolName);
    case StatusLineRole:
        return facts.statusLine;
    case StatusIconRole:
        return capabilityIcon(facts.statusLine);
    case StatusToneRole:
        // The tone leaves as a name, since the enum's value would mean nothing to the theme lookup
        // in QML.
        return toneName(capabilityColor(facts.statusLine));
    case OperationalRole:
        return facts.operational;
    case CanAcceptDiskRole:
        return facts.canAcceptDisk;
    case DiskLineRole:
        return diskLine(facts);
    case RefusedChoiceRole:
        return facts.refusedChoice;
    case DiskQuestionTitleRole:
        return diskQuestionTitle(facts);
    case DiskQuestionMessageRole:
        return diskQuestionMessage(facts);
    case CanCatchUpRole:
        return facts.canReprocess;
    case RunningRole:
        return facts.running;
    case CanResumeRole:
        return facts.canResume;
    case DeletionBlockedRole:
        return showsDeletionBlocked(facts);
    case ShowsActionRole:
        return serviceKindFacts(service.kind).catchesUp;
    case ActionLabelRole:
        return actionLabel(facts);
    case ActionIconRole:
        return actionIcon(facts);
    case ActionHelpRole:
        return actionHelp(service.kind);
    case ActionEnabledRole:
        return actionEnabled(facts);
    case KindNoteRole:
        return kindNote(service.kind);
    case KindNoteIconRole:
        return kindNoteIcon(service.kind);
    case ShowsDestinationRole:
        return panel.destination;
    case DestinationRole:
        // An absent destination reads as an empty string, so the page cannot tell the two apart;
        // the remote location below is handled the same way.
        return service.destination.value_or(QString());
    case ShowsRemoteRole:
        return panel.remoteLocation;
    case RemoteLabelRole:
        return remoteLabel(service.kind);
    case RemotePlaceholderRole:
        return remotePlaceholder(service.kind);
    case RemoteLocationRole:
        return service.remoteLocation.value_or(QString());
    // The kinds are handed over as a list of their raw names, in the order the container yields
    // them; no accepted media gives an empty list.
    case AcceptedMediaRole: {
        QStringList media;
        for (MediaKind kind : service.acceptedMedia)
            media << rawValue(kind);
        return media;
    }
    case ShowsOutputRole:
        return panel.output;
    case FormatIndexRole:
        // May be -1, for a stored format that the picker does not offer.
        return formatChoiceIndex(service.outputFormat);
    case TranscodeEnabledRole:
        return service.transcodeEnabled;
    case ShowsVisibilityRole:
        return panel.uploadVisibility;
    case ShowsWhyRequiredRole:
        return panel.whyRequired;
    case RemovalTitleRole:
        return removalTitle(service.name);
    case CatchUpTitleRole:
        return catchUpTitle(service.name, facts.canResume);
    case CatchUpConfirmLabelRole:
        return catchUpConfirmLabel(facts.canResume);
    default:
        return {};
    }
}

// Turns rows_ into the new list with the smallest signals instead of a reset, so views can keep
// delegates and scroll position. With rows A, B, C and the new order C, A, D: B is removed,
// leaving A, C; C moves from 1 to 0; A is already at 1; D is inserted at 2. Ids must be unique
// within a list, because rows are found by id alone.
void ServicesListModel::update(const QList<ServiceConfiguration>& services)
{
    // All facts are gathered before the first signal, so the callback does not run while the rows
    // are half changed.
    QList<ServiceRowFacts> next;
    for (const ServiceConfiguration& service : orderedForPage(services))
        next.append(facts_(service));

    const int before = static_cast<int>(rows_.size());
    // Looks for an id from a given row on and answers -1 when it is not there. Rows before that
    // point are already settled and need no search.
    auto position = [this](const QUuid& id, int from) -> int {
        for (int i = from; i < rows_.size(); ++i) {
            if (rows_[i].service.id == id)
                return i;
        }
        return -1;
    };
    auto inNext = [&next](const QUuid& id) {
        return std::any_of(next.begin(), next.end(), [&id](const ServiceRowFacts& f) { return f.service.id == id; });
    };

    // Goes from the end to the start, so removing row i does not shift the rows still to be
    // visited. Afterwards each row left belongs to a service in the new list.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
        if (!inNext(rows_[i].service.id)) {
            beginRemoveRows({}, i, i);
            rows_.removeAt(i);
            endRemoveRows();
        }
    }
    // After step i, rows 0 to i match the new list in order and content. This is why the search
    // starts at i and a match can lie only at i or further down.
    for (int i = 0; i < next.size(); ++i) {
        const int found = position(next[i].service.id, i);
        if (found == i) {
            rows_[i] = next[i];
        } else if (found > i) {
            // Qt reads the destination as the row to insert before. The move goes upwards, so that
            // is i itself; a downward move would need one more.
            beginMoveRows({}, found, found, {}, i);
            rows_.move(found, i);
            endMoveRows();
            // The moved row still holds its old facts, so they are replaced as well; the
            // dataChanged at the end announces this.
            rows_[i] = next[i];
        } else {
            beginInsertRows({}, i, i);
            rows_.insert(i, next[i]);
            endInsertRows();
        }
    }
    // Sent for the whole range, because facts were replaced above without a signal of their own.
    // An empty list has no last row to name and skips it.
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    // Compared with the size before the update, so swapping one service for another sends no
    // countChanged. It comes last, when the rows are complete.
    if (rows_.size() != before)
        emit countChanged();
}

} // namespace kelvarro::settings
