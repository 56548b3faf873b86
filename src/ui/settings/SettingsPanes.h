#pragma once

#include <memory>

class QQmlEngine;

namespace kelvarro {
class AppStore;
class Clock;
class FileManager;
} // namespace kelvarro

namespace kelvarro::settings {

class DestinationsPresenter;
class ServicesPanePresenter;
class VideoProcessingPresenter;

// The presenters of the services, video processing and destinations panes, shared by every
// settings view of one engine: `ServicesPane`, `VideoProcessing`, `DestinationsPane`.
class SettingsPanes {
public:
    SettingsPanes(AppStore& store, const Clock& clock, const FileManager& files);
    ~SettingsPanes();

    void install(QQmlEngine& engine);

private:
    std::unique_ptr<ServicesPanePresenter> services_;
    std::unique_ptr<VideoProcessingPresenter> video_;
    std::unique_ptr<DestinationsPresenter> destinations_;
};

} // namespace kelvarro::settings
