/*
 * Works out the texts, icons, tones and button states of a service row from the facts the store
 * gathered about it. The functions keep no state and change nothing, so the same facts give the
 * same row. The action button's label, enabled state and effect share one test, offersSetup, which
 * splits a row that still needs an account from one that can catch up. The disk texts build on the
 * last look at the service's folder, which may be absent.
 */
#include "ui/settings/ServiceRowRules.h"

#include "model/ServiceKindFacts.h"
#include "platform/ByteCountFormatter.h"

namespace kelvarro::settings {

QString toneName(Tone tone)
{
    switch (tone) {
    case Tone::green:
        return QStringLiteral("green");
    case Tone::orange:
        return QStringLiteral("orange");
    case Tone::secondary:
        return QStringLiteral("secondary");
    }
    return {};
}

// The status is recognised by how the line begins, so details may follow the prefix. The match is
// case-sensitive, and rewording the store's status lines without changing these prefixes drops
// them to the clock.
QString capabilityIcon(const QString& statusLine)
{
    if (statusLine.startsWith(QStringLiteral("Operational")))
        return QStringLiteral("checkmark.circle.fill");
    if (statusLine.startsWith(QStringLiteral("Unavailable")) || statusLine.startsWith(QStringLiteral("Failed")) ||
        statusLine.startsWith(QStringLiteral("Last catch-up failed")))
        return QStringLiteral("exclamationmark.triangle.fill");
    if (statusLine.startsWith(QStringLiteral("Setup required")))
        return QStringLiteral("person.crop.circle.badge.exclamationmark");
    return QStringLiteral("clock.fill");
}

// The groups differ from those of capabilityIcon: "Catch-up complete" is green here but has the
// clock icon, and "Setup required" has an icon of its own but the secondary tone.
Tone capabilityColor(const QString& statusLine)
{
    if (statusLine.startsWith(QStringLiteral("Operational")) ||
        statusLine.startsWith(QStringLiteral("Catch-up complete")))
        return Tone::green;
    if (statusLine.startsWith(QStringLiteral("Unavailable")) || statusLine.startsWith(QStringLiteral("Failed")) ||
        statusLine.startsWith(QStringLiteral("Last catch-up failed")))
        return Tone::orange;
    return Tone::secondary;
}

QString handleIcon(ServiceKind kind)
{
    return kind == ServiceKind::localStorage ? QStringLiteral("lock.fill") : QStringLiteral("line.3.horizontal");
}

QString handleTooltip(ServiceKind kind)
{
    return kind == ServiceKind::localStorage ? QStringLiteral("Local archive is always first")
                                             : QStringLiteral("Drag to change execution priority");
}

QString requiredTooltip(ServiceKind kind)
{
    return kind == ServiceKind::localStorage
               ? QStringLiteral("The verified local archive is always required")
               : QStringLiteral("This service must succeed before originals are safe to delete");
}

// A disabled service does not raise the mark even when it is required, and neither does an enabled
// one that is not required. Enabled, required and not operational gives true.
bool showsDeletionBlocked(const ServiceRowFacts& facts)
{
    return facts.service.isEnabled && facts.service.isRequiredForDeletion && !facts.operational;
}

namespace {

// A cloud service that is not authorized yet offers its setup instead of a catch-up.
bool offersSetup(const ServiceRowFacts& facts)
{
    return serviceKindFacts(facts.service.kind).needsAuthorization() && !facts.authorized;
}

} // namespace

QString actionLabel(const ServiceRowFacts& facts)
{
    const ServiceKind kind = facts.service.kind;
    // Setup comes first, so an unauthorized service keeps the setup label whatever running and
    // canResume say.
    if (offersSetup(facts))
        return QStringLiteral("Set Up & Catch Up…");
    // Running is tested before canResume: a row with both set reads "Working…", not "Resume…".
    if (facts.running)
        return kind == ServiceKind::googlePhotos ? QStringLiteral("Uploading…") : QStringLiteral("Working…");
    if (facts.canResume)
        return QStringLiteral("Resume…");
    return QStringLiteral("Catch Up…");
}

QString actionIcon(const ServiceRowFacts& facts)
{
    // The plus icon is for Google Photos alone; YouTube and Flickr keep the arrows even while
    // their label offers a setup.
    if (facts.service.kind == ServiceKind::googlePhotos && !facts.authorized)
        return QStringLiteral("person.crop.circle.badge.plus");
    return QStringLiteral("arrow.triangle.2.circlepath");
}

// The text depends on the kind and not on the authorization state, so an account kind keeps its
// setup help after it is authorized. A kind that neither needs an account nor catches up gets an
// empty text.
QString actionHelp(ServiceKind kind)
{
    const ServiceKindFacts facts = serviceKindFacts(kind);
    switch (facts.authorization) {
    case ServiceAuthorization::youtube:
        return QStringLiteral("Authorize the existing Google OAuth client for private YouTube uploads");
    case ServiceAuthorization::googlePhotos:
        return QStringLiteral(
            "Add Google OAuth credentials and authorize an account before uploading the verified archive");
    case ServiceAuthorization::flickr:
        return QStringLiteral("Add a Flickr API key and authorize write access before uploading the verified archive");
    case ServiceAuthorization::none:
        break;
    }
    return facts.catchesUp ? QStringLiteral("Process files already verified in Local Device Archive") : QString();
}

// Two separate rules apply. A setup depends on canStartSetup alone; a catch-up waits for this
// service's own run and for an Android operation to end.
bool actionEnabled(const ServiceRowFacts& facts)
{
    if (offersSetup(facts))
        return facts.canStartSetup;
    if (facts.running || facts.androidOperationRunning)
        return false;
    // A kind that needs an account is already authorized at this point, or offersSetup would have
    // returned above. Its catch-up may start without asking canReprocess, which decides for the
    // remaining kinds.
    if (serviceKindFacts(facts.service.kind).needsAuthorization())
        return true;
    return facts.canReprocess;
}

RowAction actionOnPress(const ServiceRowFacts& facts)
{
    // The press is checked against the same rule that enables the button, so a press that arrives
    // after the facts changed asks for nothing.
    if (!actionEnabled(facts))
        return RowAction::none;
    // An unauthorized YouTube service with canStartSetup set gives configureYouTube; once it is
    // authorized and idle, the same press gives confirmReprocess.
    if (offersSetup(facts)) {
        switch (serviceKindFacts(facts.service.kind).authorization) {
        case ServiceAuthorization::googlePhotos:
            return RowAction::chooseGoogleCredentials;
        case ServiceAuthorization::youtube:
            return RowAction::configureYouTube;
        case ServiceAuthorization::flickr:
            return RowAction::showFlickrSetup;
        // A kind without an account never offers a setup.
        case ServiceAuthorization::none:
            break;
        }
    }
    return RowAction::confirmReprocess;
}

namespace {

// The total comes first and the free part second, as in "16 GB, 12 GB free". Both the row's disk
// line and the disk question use this form.
QString sizeAndFree(const DiskSpace& space)
{
    return formatFileByteCount(space.totalBytes) + QStringLiteral(", ") + formatFileByteCount(space.freeBytes) +
           QStringLiteral(" free");
}

} // namespace

QString diskLine(const ServiceRowFacts& facts)
{
    // A destination of nothing but white space counts as no folder, the same as an absent one.
    if (!serviceKindFacts(facts.service.kind).keepsFolderCopies ||
        facts.service.destination.value_or(QString()).trimmed().isEmpty())
        return {};
    // The tests run from least to most known: no look yet, a folder that does not answer, a disk
    // that cannot be found. The order matters because each later step dereferences what an earlier
    // one checked.
    if (!facts.folder)
        return QStringLiteral("Looking at the folder's disk…");
    if (!facts.folder->answers)
        return QStringLiteral("The folder does not answer");
    if (!facts.folder->space)
        return QStringLiteral("The folder's disk cannot be found");
    QString line = QStringLiteral("On ") + facts.folder->space->description + QStringLiteral(" · ") +
                   sizeAndFree(*facts.folder->space);
    // The two marks are independent, so a folder on a system disk that also holds the archive gets
    // both, the archive's first.
    if (facts.folder->onArchiveDisk)
        line += QStringLiteral(" · the archive's disk");
    if (facts.folder->onSystemDisk)
        line += QStringLiteral(" · this computer's system disk");
    return line;
}

QString diskQuestionTitle(const ServiceRowFacts& facts)
{
    return QStringLiteral("Use this disk for %1?").arg(facts.service.name);
}

QString diskQuestionMessage(const ServiceRowFacts& facts)
{
    // The question names the disk the folder is on now, so without a look or a present disk there
    // is nothing to ask and the message is empty.
    if (!facts.folder || !facts.folder->disk.now)
        return {};
    const FolderFact& folder = *facts.folder;
    QString message = facts.service.name + QStringLiteral("'s folder ") + folder.folder +
                      QStringLiteral(" is now on ") + folder.disk.now->description();
    // Size and free space are optional here: when they are not known, the bracket is left out and
    // the sentence still ends with its full stop.
    if (folder.space)
        message += QStringLiteral(" (") + sizeAndFree(*folder.space) + QStringLiteral(")");
    message += QStringLiteral(".");
    // Without a recorded disk there is no earlier place to name, and the sentence is skipped.
    if (folder.disk.recorded)
        message +=
            QStringLiteral(" Its copies were made on ") + folder.disk.recorded->description() + QStringLiteral(".");
    if (folder.onArchiveDisk)
        message += QStringLiteral(" This is the disk that holds the archive: copies here are no second copy.");
    if (folder.onSystemDisk)
        message += QStringLiteral(" This is the computer's own system disk, not an external disk or share.");
    message += QStringLiteral(" Copies go to this disk from now on, and copies on it count.");
    return message;
}

QString removalTitle(const QString& name)
{
    return QStringLiteral("Remove %1?").arg(name);
}

QString removalMessage()
{
    return QStringLiteral(
        "This removes the service configuration. Existing backup records and files will not be deleted.");
}

QString catchUpTitle(const QString& name, bool canResume)
{
    // With the name "Archive", canResume gives "Resume Archive?" and otherwise the title is "Catch
    // up Archive?".
    return (canResume ? QStringLiteral("Resume %1?") : QStringLiteral("Catch up %1?")).arg(name);
}

QString catchUpConfirmLabel(bool canResume)
{
    return canResume ? QStringLiteral("Resume Remaining Files") : QStringLiteral("Process Verified Local Archive");
}

QString catchUpMessage()
{
    return QStringLiteral("Kelvarro will process the already-verified local files for this service and write "
                          "separate receipts. It will not read or delete files on the phone.");
}

bool canAuthorizeFlickr(const QString& key, const QString& secret)
{
    // Trimming works on copies made for this test, so key and secret themselves stay as typed.
    return !key.trimmed().isEmpty() && !secret.trimmed().isEmpty();
}

QString kindNote(ServiceKind kind)
{
    if (kind == ServiceKind::googlePhotos)
        return QStringLiteral("Google limits uploads to about 30 write requests per minute per user. Kelvarro "
                              "deliberately uploads at a steady pace and retries temporary limits.");
    if (kind == ServiceKind::youtube)
        return QStringLiteral("YouTube currently allows 100 video uploads per project per day. Kelvarro uploads "
                              "privately and never notifies subscribers.");
    return {};
}

// Covers the same two kinds as kindNote; a kind added to one needs an entry in the other, or a
// note appears without its icon.
QString kindNoteIcon(ServiceKind kind)
{
    if (kind == ServiceKind::googlePhotos)
        return QStringLiteral("speedometer");
    if (kind == ServiceKind::youtube)
        return QStringLiteral("gauge.with.dots.needle.67percent");
    return {};
}

} // namespace kelvarro::settings
