/*
 * Offers the video processing settings to QML as a singleton whose properties can only be read.
 * Edits go through the invokable setters to the store, and one shared signal then tells the
 * bindings to read again.
 */
#pragma once

#include "ui/common/ViewObjects.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
class AppStore;
class FileManager;
} // namespace kelvarro

namespace kelvarro::settings {

// The "Video Processing" pane, as `VideoProcessing` in QML.
class VideoProcessingPresenter final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(VideoProcessing)
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString destination READ destination NOTIFY changed)
    Q_PROPERTY(QString example READ example NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(bool statusIsFailure READ statusIsFailure NOTIFY changed)
    Q_PROPERTY(bool catchUpEnabled READ enabled NOTIFY changed)

public:
    // The QML engine calls this factory for the singleton; it could not call the constructor,
    // which needs a store and a file manager.
    static VideoProcessingPresenter* create(QQmlEngine* engine, QJSEngine*)
    {
        return ui::viewObject<VideoProcessingPresenter>(engine);
    }
    VideoProcessingPresenter(AppStore& store, const FileManager& files, QObject* parent = nullptr);

    bool enabled() const;
    QString destination() const;
    QString example() const;
    bool hasStatus() const;
    QString status() const;
    bool statusIsFailure() const;

    // Each writes the setting (present from then on) in one assignment of the configuration.
    Q_INVOKABLE void setEnabled(bool enabled);
    Q_INVOKABLE void setDestination(const QString& destination);
    Q_INVOKABLE void catchUp();

signals:
    // Names no property, so one emission refreshes all seven, even when a single setting changed.
    void changed();

private:
    // Both references are borrowed: the store and the file manager must outlive this object.
    AppStore& store_;
    const FileManager& files_;
};

} // namespace kelvarro::settings
