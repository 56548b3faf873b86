/*
 * Connects the services pane to the store: store signals come in and refresh the rows and
 * properties, and user actions go out as store calls. An action arrives with a service id as text,
 * which is parsed and, for edits, looked up again in the current configuration, so a stale or
 * malformed id does nothing there. Plain edits go through editService, while work such as
 * authorization, reprocessing or moving rows has its own store call. Two exchanges take two steps
 * and remember something in between: a drag, whose id the store holds, and the disk question,
 * whose answer depends on what askDisk recorded.
 */
#include "ui/settings/ServicesPanePresenter.h"

#include "ui/settings/ServicePanelRules.h"
#include "ui/settings/ServicesPageRules.h"

#include "platform/Uuid.h"
#include "store/AppStore.h"

namespace kelvarro::settings {

namespace {

QString rowActionName(RowAction action)
{
    switch (action) {
    case RowAction::chooseGoogleCredentials:
        return QStringLiteral("chooseGoogleCredentials");
    case RowAction::showFlickrSetup:
        return QStringLiteral("showFlickrSetup");
    case RowAction::confirmReprocess:
        return QStringLiteral("confirmReprocess");
    // Shares the empty result with none because pressAction has already started the YouTube setup,
    // which leaves QML nothing to open.
    case RowAction::configureYouTube:
    case RowAction::none:
        return {};
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new RowAction is not handled.
    return {};
}

} // namespace

// The row callback reads store_, which is declared before model_ and therefore already bound when
// the model is built.
ServicesPanePresenter::ServicesPanePresenter(AppStore& store, QObject* parent)
    : QObject(parent), store_(store), model_([this](const ServiceConfiguration& service) { return facts(service); })
{
    // These signals affect what facts() reads, so the rows are recomputed as well as the pane's
    // properties.
    for (auto signal : {&AppStore::configurationChanged, &AppStore::serviceOperationsChanged,
                        &AppStore::googlePhotosAuthorizedChanged, &AppStore::flickrAuthorizedChanged,
                        &AppStore::youtubeAuthorizedChanged, &AppStore::androidOperationRunningChanged,
                        &AppStore::folderDisksChanged})
        connect(&store_, signal, this, &ServicesPanePresenter::refresh);
    // These concern only the pane's own properties, so they are passed on as changed without
    // recomputing the rows.
    for (auto signal : {&AppStore::needsInitialSetupChanged, &AppStore::configurationWarningsChanged,
                        &AppStore::googlePhotosAPIActivationURLChanged})
        connect(&store_, signal, this, &ServicesPanePresenter::changed);
    // Fills the rows once by hand, since the connections above react only to later changes.
    model_.update(store_.configuration().services);
}

ServiceRowFacts ServicesPanePresenter::facts(const ServiceConfiguration& service) const
{
    // Read from what the store last saw: a refresh never looks at a disk itself.
    const FolderFact* folder = store_.shownFolderFact(service);
    // The values are matched to the fields of ServiceRowFacts by position, so both orders must
    // change together. The folder fact is copied, which keeps the row independent of the store's
    // pointer.
    return ServiceRowFacts{service,
                           store_.shownCapability(service),
                           store_.shownOperational(service),
                           store_.canReprocess(service),
                           store_.serviceOperationIsRunning(service.id),
                           store_.serviceCanResume(service.id),
                           store_.isAuthorized(service.kind),
                           store_.canStartSetup(service.id),
                           store_.androidOperationRunning(),
                           store_.shownMayAcceptDisk(service),
                           folder ? std::optional<FolderFact>(*folder) : std::nullopt,
                           store_.folderChoiceRefusal(service.id)};
}

// The model is updated before changed is emitted, so a handler of changed that looks at the rows
// finds the new ones.
void ServicesPanePresenter::refresh()
{
    model_.update(store_.configuration().services);
    emit changed();
}

// Warnings alone bring the box up, even after setup is complete. While they last, canCompleteSetup
// is false, so the box can be visible without setup being completable.
bool ServicesPanePresenter::showsFirstRunBox() const
{
    return store_.needsInitialSetup() || !store_.configurationWarnings().isEmpty();
}

QStringList ServicesPanePresenter::warnings() const
{
    return store_.configurationWarnings();
}

bool ServicesPanePresenter::canCompleteSetup() const
{
    return store_.configurationWarnings().isEmpty();
}

QUrl ServicesPanePresenter::activationAddress() const
{
    return store_.googlePhotosAPIActivationURL().value_or(QUrl());
}

QList<AddServiceItem> ServicesPanePresenter::addServiceItemsValue() const
{
    return addServiceItems();
}

// Keeps the order of formatChoices(), because setFormat takes a position in that same list.
QStringList ServicesPanePresenter::formatTitles() const
{
    QStringList titles;
    for (const FormatChoice& choice : formatChoices())
        titles << choice.title;
    return titles;
}

QString ServicesPanePresenter::dragFormat() const
{
    return QString::fromLatin1(kServiceDragFormat);
}

QString ServicesPanePresenter::removalMessageText() const
{
    return removalMessage();
}

QString ServicesPanePresenter::catchUpMessageText() const
{
    return catchUpMessage();
}

QUrl ServicesPanePresenter::flickrAppGardenAddress() const
{
    return QUrl(QString::fromLatin1(kFlickrAppGardenAddress));
}

// Returns no result: when the warnings change, the store's signal leads to changed, and QML reads
// them again.
void ServicesPanePresenter::recheckDestinations()
{
    store_.validateConfiguration();
}

void ServicesPanePresenter::completeInitialSetup()
{
    store_.completeInitialSetup();
}

void ServicesPanePresenter::addService(int menuItem)
{
    const QList<AddServiceItem>& items = addServiceItems();
    if (menuItem < 0 || menuItem >= items.size())
        return;
    // Taken before the call to tell whether anything was added: 4 before and 5 after makes the
    // last entry the new one, while 4 and 4 leaves added_ untouched.
    const qsizetype before = store_.configuration().services.size();
    store_.addService(items[menuItem].kind);
    // The store appends the new service.
    const QList<ServiceConfiguration>& services = store_.configuration().services;
    if (services.size() > before)
        added_ = uuidString(services.last().id);
}

bool ServicesPanePresenter::takeAdded(const QString& serviceID)
{
    // Ids are compared as text, so the caller must pass the form uuidString gives. An empty added_
    // is ruled out first, or an empty id would match it.
    if (added_.isEmpty() || serviceID != added_)
        return false;
    added_.clear();
    return true;
}

void ServicesPanePresenter::moveRows(const QVariantList& rows, int destination)
{
    QList<int> positions;
    for (const QVariant& row : rows)
        positions.append(row.toInt());
    if (!positions.isEmpty())
        store_.moveServices(positions, destination);
}

QString ServicesPanePresenter::beginDrag(const QString& serviceID)
{
    const std::optional<int> index = indexOf(serviceID);
    if (!index)
        return {};
    const ServiceConfiguration& service = store_.configuration().services[*index];
    const std::optional<QString> payload = dragPayload(service);
    if (!payload)
        return {};
    // Recorded only once there is a payload, so a refused row never becomes the dragged service.
    // moveOnEnter later requires this id and the payload to agree.
    store_.setDraggedServiceID(service.id);
    return *payload;
}

// Moves take place as the drag enters a row, not at the drop, which is why the list reorders under
// the pointer.
void ServicesPanePresenter::dragEntered(const QString& targetID, const QStringList& formats, const QString& payload)
{
    const std::optional<QUuid> target = uuidFromString(targetID);
    if (!target)
        return;
    if (const std::optional<ServiceMove> move = moveOnEnter(store_.draggedServiceID(), *target, formats, payload))
        store_.moveService(move->dragged, move->target);
}

// The moves are already made by now, so only the dragged id is cleared. With it gone, moveOnEnter
// refuses further rows, and a following dragEnded merely clears it again.
void ServicesPanePresenter::dropped()
{
    store_.setDraggedServiceID(std::nullopt);
}

void ServicesPanePresenter::dragEnded()
{
    store_.setDraggedServiceID(std::nullopt);
}

// Malformed text and an unknown id both give nullopt, so callers need one check. The index holds
// only for the current configuration and must not be kept across changes.
std::optional<int> ServicesPanePresenter::indexOf(const QString& serviceID) const
{
    const std::optional<QUuid> id = uuidFromString(serviceID);
    return id ? configurationIndex(store_.configuration().services, *id) : std::nullopt;
}

void ServicesPanePresenter::editService(const QString& serviceID,
                                        const std::function<void(ServiceConfiguration&)>& edit)
{
    const std::optional<int> index = indexOf(serviceID);
    if (!index)
        return;
    // The edit is applied to the configuration passed in, not to the store's const view. The
    // lambda captures locals by reference, so it must not outlive this call.
    store_.updateConfiguration([&](AppConfiguration& configuration) { edit(configuration.services[*index]); });
}

void ServicesPanePresenter::setName(const QString& serviceID, const QString& name)
{
    editService(serviceID, [&](ServiceConfiguration& service) { service.name = name; });
}

void ServicesPanePresenter::setEnabled(const QString& serviceID, bool enabled)
{
    editService(serviceID, [&](ServiceConfiguration& service) {
        // The local archive's switch cannot be changed.
        if (service.kind != ServiceKind::localStorage)
            service.isEnabled = enabled;
    });
}

void ServicesPanePresenter::setRequired(const QString& serviceID, bool required)
{
    editService(serviceID, [&](ServiceConfiguration& service) {
        // The local archive keeps its flag whatever the caller asks, as with setEnabled.
        if (service.kind != ServiceKind::localStorage)
            service.isRequiredForDeletion = required;
    });
}

QString ServicesPanePresenter::pressAction(const QString& serviceID)
{
    const std::optional<int> index = indexOf(serviceID);
    if (!index)
        return {};
    const ServiceConfiguration& service = store_.configuration().services[*index];
    // Decided from fresh facts at the moment of the press, not from what the row last displayed.
    const RowAction action = actionOnPress(facts(service));
    if (action == RowAction::configureYouTube)
        store_.configureYouTube(service.id);
    return rowActionName(action);
}

void ServicesPanePresenter::configureGooglePhotos(const QString& serviceID, const QString& filePath)
{
    // The id is only parsed here, not looked up in the configuration; an empty path stops the call
    // before the store is reached.
    if (const std::optional<QUuid> id = uuidFromString(serviceID); id && !filePath.isEmpty())
        store_.configureGooglePhotos(filePath, *id);
}

void ServicesPanePresenter::configureFlickr(const QString& serviceID, const QString& key, const QString& secret)
{
    // Exactly as typed: the client trims them. The secret is handed on and kept nowhere here.
    if (const std::optional<QUuid> id = uuidFromString(serviceID); id && canAuthorizeFlickr(key, secret))
        store_.configureFlickr(key, secret, *id);
}

bool ServicesPanePresenter::canAuthorizeFlickr(const QString& key, const QString& secret) const
{
    // The qualifier selects the free function; without it the name would resolve to this member,
    // which would call itself without end.
    return settings::canAuthorizeFlickr(key, secret);
}

void ServicesPanePresenter::reprocess(const QString& serviceID)
{
    // The confirmation may have stayed open while an operation or a catch-up started.
    const std::optional<int> index = indexOf(serviceID);
    if (!index)
        return;
    const ServiceConfiguration& service = store_.configuration().services[*index];
    // pressAction only asks for the confirmation, and the work starts here, provided the button
    // would still ask for it now.
    if (actionOnPress(facts(service)) == RowAction::confirmReprocess)
        store_.reprocessService(service.id);
}

void ServicesPanePresenter::removeService(const QString& serviceID)
{
    if (const std::optional<QUuid> id = uuidFromString(serviceID))
        store_.deleteService(*id);
}

void ServicesPanePresenter::setDetail(const QString& serviceID, const QString& detail)
{
    editService(serviceID, [&](ServiceConfiguration& service) { service.detail = detail; });
}

// Stores the text as given, whereas chooseDestination hands the folder to the store, which may
// refuse it.
void ServicesPanePresenter::setDestination(const QString& serviceID, const QString& destination)
{
    editService(serviceID, [&](ServiceConfiguration& service) { service.destination = destination; });
}

void ServicesPanePresenter::chooseDestination(const QString& serviceID, const QString& destination)
{
    if (const std::optional<QUuid> id = uuidFromString(serviceID))
        store_.chooseServiceFolder(*id, destination);
}

QString ServicesPanePresenter::archiveMoveQuestion(const QString& serviceID, const QString& destination) const
{
    const std::optional<QUuid> id = uuidFromString(serviceID);
    return id ? store_.archiveMoveQuestion(*id, destination).value_or(QString()) : QString();
}

QString ServicesPanePresenter::archiveLeftBehindNote() const
{
    return store_.archiveLeftBehindNote().value_or(QString());
}

void ServicesPanePresenter::dismissArchiveLeftBehindNote()
{
    store_.dismissArchiveLeftBehindNote();
}

void ServicesPanePresenter::askDisk(const QString& serviceID)
{
    const std::optional<int> index = indexOf(serviceID);
    if (!index)
        return;
    const ServiceConfiguration& service = store_.configuration().services[*index];
    const FolderFact* folder = store_.shownFolderFact(service);
    // Replaces what an earlier question recorded. An entry without a disk means the question was
    // asked while none was known, and acceptDisk treats that like no question.
    askedDisks_.insert(serviceID, folder ? folder->disk.now : std::nullopt);
}

void ServicesPanePresenter::acceptDisk(const QString& serviceID)
{
    // Only the disk the question named; without a question, none.
    const auto asked = askedDisks_.constFind(serviceID);
    const std::optional<QUuid> id = uuidFromString(serviceID);
    if (!id || asked == askedDisks_.constEnd() || !*asked)
        return;
    // Copied before remove() destroys the entry asked points to. Removing it makes each question
    // good for one answer. If askDisk saw disk A and the folder now shows disk B, A is still the
    // one passed on.
    const FileSystemIdentity disk = **asked;
    askedDisks_.remove(serviceID);
    store_.acceptFolderDisk(*id, disk);
}

void ServicesPanePresenter::setRemoteLocation(const QString& serviceID, const QString& remoteLocation)
{
    editService(serviceID, [&](ServiceConfiguration& service) { service.remoteLocation = remoteLocation; });
}

void ServicesPanePresenter::setMedia(const QString& serviceID, const QString& mediaKind, bool accepted)
{
    // Text that names no media kind ends here, before the configuration is touched.
    const std::optional<MediaKind> kind = fromRawValue<MediaKind>(mediaKind);
    if (!kind)
        return;
    editService(serviceID, [&](ServiceConfiguration& service) { service = withMedia(service, *kind, accepted); });
}

void ServicesPanePresenter::setFormat(const QString& serviceID, int formatChoice)
{
    const QList<FormatChoice>& choices = formatChoices();
    // With three choices, 0 to 2 are accepted, while -1 and 3 change nothing.
    if (formatChoice < 0 || formatChoice >= choices.size())
        return;
    editService(serviceID, [&](ServiceConfiguration& service) { service.outputFormat = choices[formatChoice].value; });
}

// Leaves outputFormat alone, so the chosen format survives switching transcoding off and on again.
void ServicesPanePresenter::setTranscode(const QString& serviceID, bool transcode)
{
    editService(serviceID, [&](ServiceConfiguration& service) { service.transcodeEnabled = transcode; });
}

} // namespace kelvarro::settings
