/*
 * Turns the store's video processing settings and status into values for QML and passes the user's
 * edits back to the store. Nothing is cached here: a getter asks the store again on each read. The
 * setters do not signal by themselves; views hear of an edit once the store reports its change
 * through the connections made in the constructor.
 */
#include "ui/settings/VideoProcessingPresenter.h"

#include "ui/settings/VideoProcessingRules.h"

#include "store/AppStore.h"

namespace kelvarro::settings {

VideoProcessingPresenter::VideoProcessingPresenter(AppStore& store, const FileManager& files, QObject* parent)
    : QObject(parent), store_(store), files_(files)
{
    connect(&store_, &AppStore::configurationChanged, this, &VideoProcessingPresenter::changed);
    connect(&store_, &AppStore::videoProcessingStatusChanged, this, &VideoProcessingPresenter::changed);
}

bool VideoProcessingPresenter::enabled() const
{
    return videoProcessingEnabled(store_.configuration());
}

QString VideoProcessingPresenter::destination() const
{
    return videoProcessingDestination(store_.configuration());
}

QString VideoProcessingPresenter::example() const
{
    // Goes through destination(), so an absent setting puts the default folder into the example.
    return videoProcessingExample(destination(), files_);
}

bool VideoProcessingPresenter::hasStatus() const
{
    return store_.videoProcessingStatus().has_value();
}

QString VideoProcessingPresenter::status() const
{
    // An absent status reads as an empty string here; hasStatus() tells the two apart.
    return store_.videoProcessingStatus().value_or(QString());
}

bool VideoProcessingPresenter::statusIsFailure() const
{
    return videoProcessingStatusIsFailure(store_.videoProcessingStatus());
}

void VideoProcessingPresenter::setEnabled(bool enabled)
{
    store_.updateConfiguration(
        [&](AppConfiguration& configuration) { configuration.transcodeIncompatibleVideos = enabled; });
}

void VideoProcessingPresenter::setDestination(const QString& destination)
{
    store_.updateConfiguration(
        [&](AppConfiguration& configuration) { configuration.transcodeDestination = destination; });
}

void VideoProcessingPresenter::catchUp()
{
    store_.catchUpVideoProcessing();
}

} // namespace kelvarro::settings
