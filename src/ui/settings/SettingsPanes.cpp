#include "ui/settings/SettingsPanes.h"

#include "ui/settings/DestinationsPresenter.h"
#include "ui/settings/ServicesPanePresenter.h"
#include "ui/settings/VideoProcessingPresenter.h"

#include <QQmlContext>

namespace kelvarro::settings {

SettingsPanes::SettingsPanes(AppStore& store, const Clock& clock, const FileManager& files)
    : services_(std::make_unique<ServicesPanePresenter>(store)),
      video_(std::make_unique<VideoProcessingPresenter>(store, files)),
      destinations_(std::make_unique<DestinationsPresenter>(store, clock))
{
}

SettingsPanes::~SettingsPanes() = default;

void SettingsPanes::install(QQmlContext& context)
{
    context.setContextProperty(QStringLiteral("servicesPane"), services_.get());
    context.setContextProperty(QStringLiteral("videoProcessing"), video_.get());
    context.setContextProperty(QStringLiteral("destinationsPane"), destinations_.get());
}

} // namespace kelvarro::settings
