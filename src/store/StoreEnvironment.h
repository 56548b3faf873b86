#pragma once

#include "android/ADBAdapter.h"
#include "engine/VideoTranscoder.h"
#include "platform/ApplicationSupport.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/HostName.h"
#include "platform/ScriptRunner.h"
#include "platform/UserDefaults.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "services/ServiceClientEnvironment.h"
#include "store/ServiceFolderWait.h"

#include <QString>

#include <chrono>
#include <functional>

namespace kelvarro {

// What the store takes from the platform; the defaults are the application's own layers, tests
// and the headless driver replace them.
struct StoreEnvironment {
    // The per-user folder: configuration, registry, ledger and staging live in it.
    QString applicationSupport = applicationSupportDirectory();
    // Home folder (adb candidates, "~") and the file tests of the checks.
    const FileManager* fileManager = &FileManager::defaultManager();
    UserDefaults* defaults = &UserDefaults::standard();
    const Clock* clock = &Clock::system();
    // The computer's name for the local coordination node; empty gives "This Mac".
    std::function<QString()> hostName = localizedHostName;
    // The converter the engine makes its MP4 copies with.
    QString converterPath = VideoTranscoder::installedConverterPath();
    // How the adapter runs adb.
    ADBAdapter::Options adbOptions;
    // The cloud clients' vault, browser, network and pauses, and the providers' hosts.
    ServiceClientEnvironment cloud;
    GooglePhotosHosts googleHosts;
    FlickrHosts flickrHosts;
    // Runs the Photos and catalog scripts of the catch-up.
    ScriptRunner* scripts = &ScriptRunner::system();
    // How long a run waits for a folder service's folder to answer before that service fails.
    std::chrono::milliseconds folderPatience = defaultFolderPatience;
    // How long a look the window itself takes (the start's check, Recheck, a saved change of the
    // services) waits for a folder before it shows it as not answering: the window never waits
    // longer, and a late answer brings it up to date.
    std::chrono::milliseconds windowFolderPatience = std::chrono::milliseconds(400);
};

} // namespace kelvarro
