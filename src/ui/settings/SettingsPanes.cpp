/*
 * Creates the services, video processing and destinations presenters over one shared store, keeps
 * ownership of them, and hands each by reference to a QML engine on install.
 */
#include "ui/settings/SettingsPanes.h"

#include "ui/common/ViewObjects.h"
#include "ui/settings/DestinationsPresenter.h"
#include "ui/settings/ServicesPanePresenter.h"
#include "ui/settings/VideoProcessingPresenter.h"

#include <QQmlEngine>

namespace kelvarro::settings {

SettingsPanes::SettingsPanes(AppStore& store, const Clock& clock, const FileManager& files)
    : services_(std::make_unique<ServicesPanePresenter>(store)),
      video_(std::make_unique<VideoProcessingPresenter>(store, files)),
      destinations_(std::make_unique<DestinationsPresenter>(store, clock))
{
}

// Defined here because the unique_ptr members need complete presenter types to delete, and the
// header only forward-declares them.
SettingsPanes::~SettingsPanes() = default;

void SettingsPanes::install(QQmlEngine& engine)
{
    ui::provideToViews(engine, *services_);
    ui::provideToViews(engine, *video_);
    ui::provideToViews(engine, *destinations_);
}

} // namespace kelvarro::settings
