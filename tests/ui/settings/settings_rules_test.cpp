/*
 * Checks the plain functions behind the services page, its rows, the service panel, the Flickr
 * sheet and the video settings, with no store or window. Inputs are built by hand, mostly from the
 * default services, and passed straight to the function under test. Larger rule sets are written
 * as tables in which a row holds the input and the expected answer, and the row's text or kind is
 * printed on failure. Two of the tables are compared in size with the ServiceKind enum, so that a
 * new kind cannot be forgotten there.
 */
#include "ui/settings/ServicePanelRules.h"
#include "ui/settings/ServiceRowRules.h"
#include "ui/settings/ServicesPageRules.h"
#include "ui/settings/VideoProcessingRules.h"

#include "platform/Uuid.h"

#include <gtest/gtest.h>

using namespace kelvarro;
using namespace kelvarro::settings;

namespace {

// Gives a service of the wanted kind in the wanted enabled state. A default service of that kind
// is copied, with its usual name and settings; for a kind without a default, a bare one is made.
ServiceConfiguration serviceOf(ServiceKind kind, bool enabled = true)
{
    for (const ServiceConfiguration& service : ServiceConfiguration::defaults()) {
        if (service.kind == kind) {
            ServiceConfiguration copy = service;
            copy.isEnabled = enabled;
            return copy;
        }
    }
    // Reached only for kinds that are not among the defaults. The new id keeps it distinct, and
    // the raw value of the kind serves as its name.
    ServiceConfiguration made;
    made.id = makeUuid();
    made.kind = kind;
    made.name = rawValue(kind);
    made.isEnabled = enabled;
    return made;
}

QStringList names(const QList<ServiceConfiguration>& services)
{
    QStringList out;
    for (const ServiceConfiguration& service : services)
        out << service.name;
    return out;
}

} // namespace

TEST(ServicesPage, ListsDefaultsInPriorityOrderWithoutCompatibilityCopies)
{
    // The compatibility copies are among the defaults but must not get a row on the page.
    EXPECT_EQ(names(orderedForPage(ServiceConfiguration::defaults())),
              (QStringList{"Local Device Archive", "Primary NAS Archive", "YouTube Video Backup", "Google Photos",
                           "Flickr", "Apple Photos", "NeoFinder"}));

    // Equal priorities keep configuration order even when the list is stored out of priority order.
    QList<ServiceConfiguration> shuffled = ServiceConfiguration::defaults();
    std::reverse(shuffled.begin(), shuffled.end());
    // Flickr and Apple Photos share a priority, so reversing the stored list swaps just these two
    // on the page. Places 4 and 5 then read Apple Photos, Flickr, where the defaults give Flickr,
    // Apple Photos.
    EXPECT_EQ(names(orderedForPage(shuffled)).mid(4, 2), (QStringList{"Apple Photos", "Flickr"}));
}

TEST(ServicesPage, DragCarriesUpperCaseIdExceptForTheArchive)
{
    const ServiceConfiguration archive = serviceOf(ServiceKind::localStorage);
    const ServiceConfiguration nas = serviceOf(ServiceKind::storage);
    // The archive has no payload at all, which is what keeps it from being dragged.
    EXPECT_FALSE(dragPayload(archive));
    ASSERT_TRUE(dragPayload(nas));
    EXPECT_EQ(*dragPayload(nas), uuidString(nas.id));
    // The text must equal its own upper-case form, which fixes the spelling that the drag carries.
    EXPECT_EQ(*dragPayload(nas), dragPayload(nas)->toUpper());
}

TEST(ServicesPage, OnlyThisPanesOwnLiveDragMovesAService)
{
    const QUuid dragged = makeUuid();
    const QUuid target = makeUuid();
    const QStringList own{QString::fromLatin1(kServiceDragFormat)};
    const QString payload = uuidString(dragged);

    // One entry of a drag into a row: what the pane remembers as dragged, the row entered, and the
    // formats and text that the drag brings along.
    struct Case {
        const char* what;
        std::optional<QUuid> draggedID;
        QUuid target;
        QStringList formats;
        QString payload;
        bool moves;
    };
    // The first case is the accepted one, and the others each change a single input of it. A
    // refusal can therefore be traced to one rule: no live drag, the same row, a foreign format,
    // another id, or a text that is no id. Lower case is still accepted, because the ids are
    // compared and not their spelling.
    const Case cases[] = {
        {"own drag entering another row", dragged, target, own, payload, true},
        {"lower-case payload of the same id", dragged, target, own, payload.toLower(), true},
        {"no drag started on a row", std::nullopt, target, own, payload, false},
        {"entering its own row", dragged, dragged, own, payload, false},
        {"plain text from another application", dragged, target, QStringList{"text/plain"}, payload, false},
        {"payload of a drag that has ended", dragged, target, own, uuidString(makeUuid()), false},
        {"payload that is no id", dragged, target, own, QStringLiteral("hello"), false},
    };
    for (const Case& c : cases) {
        const std::optional<ServiceMove> move = moveOnEnter(c.draggedID, c.target, c.formats, c.payload);
        EXPECT_EQ(move.has_value(), c.moves) << c.what;
        // A refused entry has no move to look into, so the ids are checked only when there is one.
        if (move) {
            EXPECT_EQ(move->dragged, dragged) << c.what;
            EXPECT_EQ(move->target, target) << c.what;
        }
    }
}

// The order matters beyond the looks of the menu: services are added by their index in this list,
// so item 4 has to stay Amazon S3.
TEST(ServicesPage, AddMenuOffersNineKindsInTwoSections)
{
    QStringList titles;
    for (const AddServiceItem& item : addServiceItems())
        titles << item.section + "/" + item.title;
    EXPECT_EQ(titles,
              (QStringList{"Destinations/Storage / NAS", "Destinations/YouTube", "Destinations/Google Photos",
                           "Destinations/Flickr", "Destinations/Amazon S3", "Destinations/Amazon Photos",
                           "Destinations/iCloud Drive", "Integrations/Apple Photos", "Integrations/NeoFinder"}));
}

TEST(ServiceRow, StatusIconAndColourFollowTheTextsBeginning)
{
    // A status text with the icon and tone it must produce; both are derived from the text alone.
    struct Case {
        QString text;
        QString icon;
        Tone tone;
    };
    // What counts is how the text begins, in exact case. \"Failed · …\" turns orange, while
    // \"Setup failed · …\" and \"failed in lower case\" stay neutral. A longer text after
    // \"Catch-up complete\" still gets the green clock, but a progress line such as \"3 of 120 ·
    // …\" gets the same clock without the green.
    const Case cases[] = {
        {"Operational · verified local archive", "checkmark.circle.fill", Tone::green},
        {"Catch-up complete", "clock.fill", Tone::green},
        {"Catch-up complete · Flickr complete: 3 uploaded", "clock.fill", Tone::green},
        {"Unavailable · transfer adapter is not implemented yet", "exclamationmark.triangle.fill", Tone::orange},
        {"Failed · The destination is not mounted or writable: /Volumes/NAS", "exclamationmark.triangle.fill",
         Tone::orange},
        {"Setup required · select downloaded OAuth JSON", "person.crop.circle.badge.exclamationmark", Tone::secondary},
        {"Setup failed · not a desktop client", "clock.fill", Tone::secondary},
        {"Skipped · setup or adapter required", "clock.fill", Tone::secondary},
        {"3 of 120 · Copying to NAS: IMG_0001.jpg", "clock.fill", Tone::secondary},
        {"failed in lower case", "clock.fill", Tone::secondary},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(capabilityIcon(c.text), c.icon) << c.text.toStdString();
        EXPECT_EQ(capabilityColor(c.text), c.tone) << c.text.toStdString();
    }
}

TEST(ServiceRow, ActionButtonLabelStateAndPress)
{
    // Holds the facts about a row, then the three expected answers: the label, whether the button
    // is enabled, and what a press does.
    struct Case {
        const char* what;
        ServiceKind kind;
        bool enabled;
        QString line;
        bool running, canResume, canReprocess, authorized, canStartSetup;
        QString label;
        bool buttonEnabled;
        RowAction press;
    };
    // A cloud service without an authorized account offers setup, and canStartSetup decides
    // whether the button works. That is why a failed setup can be retried although running is set,
    // while the \"2 of 5 · Uploading\" case is disabled. Once authorized, or for kinds without an
    // account, the button starts a catch-up, or a resume when canResume is set. Switching the
    // service off disables this for storage but not for an authorized Google account.
    const Case cases[] = {
        {"google before setup", ServiceKind::googlePhotos, true, "Setup required · select downloaded OAuth JSON", false,
         false, false, false, true, "Set Up & Catch Up…", true, RowAction::chooseGoogleCredentials},
        {"google after a failed setup", ServiceKind::googlePhotos, true, "Setup failed · wrong file", true, false,
         false, false, true, "Set Up & Catch Up…", true, RowAction::chooseGoogleCredentials},
        {"youtube waiting for the browser: a new setup releases the wait", ServiceKind::youtube, true,
         "Waiting for YouTube authorization in your browser…", true, false, false, false, true, "Set Up & Catch Up…",
         true, RowAction::configureYouTube},
        {"google not authorized while a workflow line runs", ServiceKind::googlePhotos, true, "2 of 5 · Uploading",
         true, false, false, false, false, "Set Up & Catch Up…", false, RowAction::none},
        {"youtube before setup, service off", ServiceKind::youtube, false, "Setup required · x", false, false, false,
         false, true, "Set Up & Catch Up…", true, RowAction::configureYouTube},
        {"flickr before setup", ServiceKind::flickr, true, "Setup required · x", false, false, false, false, true,
         "Set Up & Catch Up…", true, RowAction::showFlickrSetup},
        {"google uploading", ServiceKind::googlePhotos, true, "3 of 9 · Uploading", true, false, false, true, false,
         "Uploading…", false, RowAction::none},
        {"storage working", ServiceKind::storage, true, "Starting catch-up…", true, false, false, false, false,
         "Working…", false, RowAction::none},
        {"storage after a failure", ServiceKind::storage, true, "Failed · not mounted", false, true, true, false, true,
         "Resume…", true, RowAction::confirmReprocess},
        {"storage switched off", ServiceKind::storage, false, "Operational · catch-up available", false, false, false,
         false, true, "Catch Up…", false, RowAction::none},
        {"authorized google switched off", ServiceKind::googlePhotos, false, "Operational · Google account authorized",
         false, false, false, true, true, "Catch Up…", true, RowAction::confirmReprocess},
        {"neofinder missing but enabled", ServiceKind::neofinder, true, "Unavailable · NeoFinder is not installed",
         false, false, true, false, true, "Catch Up…", true, RowAction::confirmReprocess},
    };
    for (const Case& c : cases) {
        // The values are matched by position, and the order differs from Case: canReprocess comes
        // before running and canResume here. A swapped pair of bools would still compile, so check
        // the order when a field is added.
        ServiceRowFacts facts{serviceOf(c.kind, c.enabled),
                              c.line,
                              false,
                              c.canReprocess,
                              c.running,
                              c.canResume,
                              c.authorized,
                              c.canStartSetup};
        EXPECT_EQ(actionLabel(facts), c.label) << c.what;
        EXPECT_EQ(actionEnabled(facts), c.buttonEnabled) << c.what;
        // In the table a disabled button always goes with RowAction::none, so a press that arrives
        // anyway starts nothing.
        EXPECT_EQ(actionOnPress(facts), c.press) << c.what;
    }

    // While an Android operation runs no catch-up starts beside it; a cloud setup still may.
    const struct {
        ServiceKind kind;
        bool authorized;
        RowAction press;
    } duringOperation[] = {
        {ServiceKind::storage, false, RowAction::none},
        {ServiceKind::neofinder, false, RowAction::none},
        {ServiceKind::googlePhotos, true, RowAction::none},
        {ServiceKind::flickr, false, RowAction::showFlickrSetup},
    };
    for (const auto& c : duringOperation) {
        // The cases share one status line and the same flags, and differ only in kind and
        // authorization. The ninth value, given only here, marks the running operation.
        ServiceRowFacts facts{serviceOf(c.kind), "Operational", true, true, false, false, c.authorized, true, true};
        EXPECT_EQ(actionOnPress(facts), c.press) << rawValue(c.kind).toStdString();
        // The enabled state is derived from the expected press, so the two functions cannot
        // disagree in these cases.
        EXPECT_EQ(actionEnabled(facts), c.press != RowAction::none) << rawValue(c.kind).toStdString();
    }

    // The icon does not follow the label for all cloud kinds. Google Photos shows the add-account
    // symbol until it is authorized, while Flickr has the catch-up arrows even before that.
    ServiceRowFacts google{serviceOf(ServiceKind::googlePhotos), {}, false, false, false, false, false};
    EXPECT_EQ(actionIcon(google), "person.crop.circle.badge.plus");
    google.authorized = true;
    EXPECT_EQ(actionIcon(google), "arrow.triangle.2.circlepath");
    ServiceRowFacts flickr{serviceOf(ServiceKind::flickr), {}, false, false, false, false, false};
    EXPECT_EQ(actionIcon(flickr), "arrow.triangle.2.circlepath");
}

// A cloud account's help names its own setup; every other catch-up kind processes the archive,
// and a kind without a catch-up has no help.
TEST(ServiceRow, ActionHelpByKind)
{
    // Shared by storage, Apple Photos and NeoFinder, which must show the same text.
    const QString archive = QStringLiteral("Process files already verified in Local Device Archive");
    const struct {
        ServiceKind kind;
        QString help;
    } cases[] = {
        {ServiceKind::localStorage, {}},
        {ServiceKind::storage, archive},
        {ServiceKind::s3, {}},
        {ServiceKind::youtube, "Authorize the existing Google OAuth client for private YouTube uploads"},
        {ServiceKind::googlePhotos,
         "Add Google OAuth credentials and authorize an account before uploading the verified archive"},
        {ServiceKind::flickr, "Add a Flickr API key and authorize write access before uploading the verified archive"},
        {ServiceKind::amazonPhotos, {}},
        {ServiceKind::iCloud, {}},
        {ServiceKind::photos, archive},
        {ServiceKind::neofinder, archive},
        {ServiceKind::derivative, {}},
    };
    // Fails when a kind is added to the enum without a row here, so that its help text gets
    // decided on purpose.
    ASSERT_EQ(std::size(cases), RawEnumTraits<ServiceKind>::cases.size());
    for (const auto& c : cases)
        EXPECT_EQ(actionHelp(c.kind), c.help) << rawValue(c.kind).toStdString();
}

// Begins with a service that blocks deletion and then takes away one condition at a time,
// restoring the one before. Each of the three conditions is thus shown to be needed by itself.
TEST(ServiceRow, DeletionBlockedOnlyForEnabledRequiredServicesThatCannotRun)
{
    ServiceRowFacts s3{serviceOf(ServiceKind::s3), {}, false, false, false, false, false};
    // Required, enabled and not operational: the one combination that shows the block.
    s3.service.isRequiredForDeletion = true;
    EXPECT_TRUE(showsDeletionBlocked(s3));
    s3.service.isEnabled = false;
    EXPECT_FALSE(showsDeletionBlocked(s3));
    s3.service.isEnabled = true;
    s3.service.isRequiredForDeletion = false;
    EXPECT_FALSE(showsDeletionBlocked(s3));
    s3.service.isRequiredForDeletion = true;
    // With both switches on again, being able to run is enough to lift the block.
    s3.operational = true;
    EXPECT_FALSE(showsDeletionBlocked(s3));
}

TEST(ServiceRow, ConfirmationTextsUseTheCurrentNameAndNoInventedCount)
{
    EXPECT_EQ(removalTitle("Amazon S3"), "Remove Amazon S3?");
    // A name may contain \"%1\" itself. It has to come out unchanged, so text put into the title
    // must not be taken for a placeholder.
    EXPECT_EQ(catchUpTitle("NAS %1", false), "Catch up NAS %1?");
    EXPECT_EQ(catchUpTitle("NAS", true), "Resume NAS?");
    EXPECT_EQ(catchUpConfirmLabel(true), "Resume Remaining Files");
    EXPECT_EQ(catchUpConfirmLabel(false), "Process Verified Local Archive");
    // The message must not contain a digit, because it would read as a number of files that nobody
    // has counted.
    EXPECT_FALSE(catchUpMessage().contains(QRegularExpression("[0-9]")));
}

TEST(FlickrSheet, AuthorizeNeedsBothFieldsNonBlank)
{
    EXPECT_FALSE(canAuthorizeFlickr("", ""));
    // Spaces, tabs and line breaks alone count as blank, which catches a stray line break pasted
    // into a field.
    EXPECT_FALSE(canAuthorizeFlickr("key", " \n\t"));
    EXPECT_FALSE(canAuthorizeFlickr("\n", "secret"));
    // Blanks around a real value do not matter to this check.
    EXPECT_TRUE(canAuthorizeFlickr("  key ", " secret\n"));
}

TEST(ServicePanel, RowsAndRemoteTextsByKind)
{
    const PanelRows archive = panelRows(ServiceKind::localStorage);
    // Joined with && so that all the expected rows must be there; the line below uses || so that a
    // single unwanted row is enough to fail.
    EXPECT_TRUE(archive.destination && archive.output && archive.whyRequired);
    EXPECT_FALSE(archive.remoteLocation || archive.uploadVisibility);

    const PanelRows google = panelRows(ServiceKind::googlePhotos);
    EXPECT_TRUE(google.remoteLocation && google.uploadVisibility);
    EXPECT_FALSE(google.destination || google.output || google.whyRequired);
    EXPECT_EQ(remoteLabel(ServiceKind::googlePhotos), "Album");
    EXPECT_EQ(remotePlaceholder(ServiceKind::googlePhotos), "Kelvarro");

    // A bucket has a location to enter but no visibility choice, unlike the Google album above.
    const PanelRows s3 = panelRows(ServiceKind::s3);
    EXPECT_TRUE(s3.remoteLocation);
    EXPECT_FALSE(s3.destination || s3.output || s3.uploadVisibility || s3.whyRequired);
    EXPECT_EQ(remoteLabel(ServiceKind::s3), "Bucket / prefix");
    EXPECT_EQ(remotePlaceholder(ServiceKind::s3), "s3://bucket/prefix");

    // Apple Photos and NeoFinder have none of the five optional rows.
    for (ServiceKind kind : {ServiceKind::photos, ServiceKind::neofinder}) {
        const PanelRows rows = panelRows(kind);
        EXPECT_FALSE(rows.destination || rows.remoteLocation || rows.output || rows.uploadVisibility ||
                     rows.whyRequired);
    }
}

// Every kind with a remote-location row names it and offers an example; no other kind has texts.
TEST(ServicePanel, RemoteRowTextsForEveryKind)
{
    // Empty texts stand for kinds whose panel has no remote-location row.
    const struct {
        ServiceKind kind;
        QString label;
        QString placeholder;
    } cases[] = {
        {ServiceKind::localStorage, {}, {}},
        {ServiceKind::storage, {}, {}},
        {ServiceKind::s3, "Bucket / prefix", "s3://bucket/prefix"},
        {ServiceKind::youtube, "Playlist", "Kelvarro"},
        {ServiceKind::googlePhotos, "Album", "Kelvarro"},
        {ServiceKind::flickr, "Album", "Kelvarro"},
        {ServiceKind::amazonPhotos, "Album", "Kelvarro"},
        {ServiceKind::iCloud, "Cloud folder", "iCloud Drive/Kelvarro"},
        {ServiceKind::photos, {}, {}},
        {ServiceKind::neofinder, {}, {}},
        {ServiceKind::derivative, {}, {}},
    };
    // A new kind fails here until it is given a row, even if that row is empty.
    ASSERT_EQ(std::size(cases), RawEnumTraits<ServiceKind>::cases.size());
    for (const auto& c : cases) {
        // Adds the kind's name to a failure of any of the three checks below, which would
        // otherwise look alike for all kinds.
        SCOPED_TRACE(rawValue(c.kind).toStdString());
        EXPECT_EQ(remoteLabel(c.kind), c.label);
        EXPECT_EQ(remotePlaceholder(c.kind), c.placeholder);
        // Ties two functions together: the row is shown exactly when there is a label for it, so
        // no row appears unnamed.
        EXPECT_EQ(panelRows(c.kind).remoteLocation, !c.label.isEmpty());
    }
}

TEST(ServicePanel, FormatPickerAndMediaEdits)
{
    // An absent format and a stored \"Original\" select the same entry, 0. A text the picker does
    // not offer, such as \"HEVC\", gives -1 and must not pass for one of the entries.
    EXPECT_EQ(formatChoiceIndex(std::nullopt), 0);
    EXPECT_EQ(formatChoiceIndex(QStringLiteral("Original")), 0);
    EXPECT_EQ(formatChoiceIndex(QStringLiteral("FLAC")), 2);
    EXPECT_EQ(formatChoiceIndex(QStringLiteral("HEVC")), -1);

    ServiceConfiguration service = serviceOf(ServiceKind::storage);
    // withMedia() hands back the changed service, so the result has to be assigned for the edits
    // to add up.
    for (MediaKind kind : allCases<MediaKind>())
        service = withMedia(service, kind, false);
    // Taking away the last kind is allowed and leaves an empty set; nothing is put back by
    // default.
    EXPECT_TRUE(service.acceptedMedia.empty());
    service = withMedia(service, MediaKind::raw, true);
    EXPECT_EQ(service.acceptedMedia, std::set<MediaKind>{MediaKind::raw});
}

TEST(VideoProcessing, AbsentAndEmptySettingsStayApart)
{
    // A fixed home directory makes the expanded paths predictable on any machine.
    const FileManager files(QStringLiteral("/home/ana"));
    AppConfiguration configuration;
    configuration.transcodeIncompatibleVideos.reset();
    configuration.transcodeDestination.reset();
    // An absent switch reads as off, and an absent destination as the default folder, still
    // written with its tilde.
    EXPECT_FALSE(videoProcessingEnabled(configuration));
    EXPECT_EQ(videoProcessingDestination(configuration), "~/Movies/Kelvarro/Compatibility Videos");
    // Only the example expands the tilde: \"~/Movies\" becomes \"/home/ana/Movies\", followed by a
    // sample device, year, month and file.
    EXPECT_EQ(videoProcessingExample(videoProcessingDestination(configuration), files),
              "Example: /home/ana/Movies/Kelvarro/Compatibility Videos/My Device/2026/08/VID_0001.mp4");

    // Assigning a null QString still gives the optional a value, so this is the empty setting and
    // not the absent one. The default folder must not come back.
    configuration.transcodeDestination = QString();
    EXPECT_EQ(videoProcessingDestination(configuration), "");
    EXPECT_EQ(videoProcessingExample(QString(), files), "Example: /My Device/2026/08/VID_0001.mp4");

    configuration.transcodeIncompatibleVideos = true;
    EXPECT_TRUE(videoProcessingEnabled(configuration));
}

// The line has to begin with \"Failed\" in this exact case. A file called failed.mov inside a
// progress line must not colour it, and having no status at all is no failure.
TEST(VideoProcessing, OnlyTheStoresFailureLineIsOrange)
{
    EXPECT_TRUE(videoProcessingStatusIsFailure(QStringLiteral("Failed · no archive")));
    EXPECT_FALSE(videoProcessingStatusIsFailure(QStringLiteral("failed · lower case")));
    EXPECT_FALSE(videoProcessingStatusIsFailure(QStringLiteral("2 of 3 · Transcoding failed.mov")));
    EXPECT_FALSE(videoProcessingStatusIsFailure(QStringLiteral("Starting…")));
    EXPECT_FALSE(videoProcessingStatusIsFailure(std::nullopt));
}
