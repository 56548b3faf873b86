#pragma once

#include "model/Configuration.h"
#include "store/FolderFacts.h"

#include <QString>

namespace kelvarro::settings {

// What the store says about one service at this moment; the row's texts and states follow from it.
struct ServiceRowFacts {
    ServiceConfiguration service;
    QString statusLine; // the store's capability text (an operation line when one exists)
    bool operational = false;
    bool canReprocess = false;
    bool running = false; // the store's running class of the status line
    bool canResume = false;
    bool authorized = false; // the kind's authorization flag; false for kinds without one
    // The store's rule for starting a cloud setup: nothing but a setup of its own (failed, or
    // waiting for the browser, which a new setup releases) stands in the status line.
    bool canStartSetup = false;
    // An Android operation holds the store's slot: a workflow may be running this service's
    // catch-up (or be about to), so none starts beside it.
    bool androidOperationRunning = false;
    // The folder is there on another disk than its copies were verified on: the user may accept it.
    bool canAcceptDisk = false;
    // The store's last look at the service's folder, when it is of the folder the service names.
    std::optional<FolderFact> folder = {};
    // Why the folder last chosen for the service was not taken; empty when it was.
    QString refusedChoice = {};
};

// Colours name the theme's roles, not values.
enum class Tone { green, orange, secondary };
QString toneName(Tone tone);

// What pressing the row's action button asks for.
enum class RowAction { none, chooseGoogleCredentials, configureYouTube, showFlickrSetup, confirmReprocess };

QString capabilityIcon(const QString& statusLine);
Tone capabilityColor(const QString& statusLine);

QString handleIcon(ServiceKind kind);
QString handleTooltip(ServiceKind kind);
QString requiredTooltip(ServiceKind kind);

bool showsDeletionBlocked(const ServiceRowFacts& facts);

QString actionLabel(const ServiceRowFacts& facts);
QString actionIcon(const ServiceRowFacts& facts);
QString actionHelp(ServiceKind kind);
bool actionEnabled(const ServiceRowFacts& facts);
RowAction actionOnPress(const ServiceRowFacts& facts);

// The disk the folder lies on, under its destination: "On ext4 disk … · 16 GB, 12 GB free"; empty
// for a service without a folder.
QString diskLine(const ServiceRowFacts& facts);
// What "Use This Disk" asks before the folder's new disk is taken.
QString diskQuestionTitle(const ServiceRowFacts& facts);
QString diskQuestionMessage(const ServiceRowFacts& facts);

QString removalTitle(const QString& name);
QString removalMessage();
QString catchUpTitle(const QString& name, bool canResume);
QString catchUpConfirmLabel(bool canResume);
// The store knows no count of the files a catch-up would process, so the sentence names none.
QString catchUpMessage();

// The Flickr sheet: key and secret go to the store exactly as typed, but only when neither is
// blank once white space and line breaks are taken off both ends.
bool canAuthorizeFlickr(const QString& key, const QString& secret);
inline constexpr const char* kFlickrAppGardenAddress = "https://www.flickr.com/services/apps/create/";

QString kindNote(ServiceKind kind); // the Google Photos and YouTube rate notes, else empty
QString kindNoteIcon(ServiceKind kind);

} // namespace kelvarro::settings
