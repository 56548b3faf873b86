#pragma once

#include "android/ADBAdapter.h"
#include "engine/VideoTranscoder.h"
#include "platform/ApplicationSupport.h"
#include "platform/Clock.h"
#include "platform/FileManager.h"
#include "platform/HostName.h"
#include "platform/UserDefaults.h"

#include <QString>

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
};

} // namespace kelvarro
