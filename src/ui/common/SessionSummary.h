#pragma once

#include "model/DeviceRecords.h"
#include "ui/common/ViewObjects.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kelvarro::ui {

class Formatters;

// One icon-and-text item of the shared session and device widgets.
struct SymbolText {
    QString text;
    QString symbol;

    bool operator==(const SymbolText&) const = default;
    QVariantMap toVariant() const;
};

// The badges of one session, in order: images, video, one per MP4/FLAC output format (the format
// as stored), transcoded.
QList<SymbolText> outcomeBadges(const BackupSession& session);

// The first line of a session's media summary: images, videos and audio, each only when counted.
QList<SymbolText> mediaSummaryItems(const BackupSession& session, const Formatters& format);

// The output formats joined with " · ".
QString outputFormatsLine(const BackupSession& session);

// "checkmark.circle.fill" for a session without failed files, "exclamationmark.triangle.fill"
// otherwise (a negative count included).
QString sessionOutcomeSymbol(const BackupSession& session);

// What a device picture shows: an image file, or else a symbol.
struct DevicePicture {
    QUrl image;     // empty when the picture is a symbol
    QString symbol; // "smartphone" or "camera.fill" when there is no image
};

// A readable custom image; else nothing for a phone; else the bundled "camera-default" picture,
// if it loads; the symbol otherwise.
DevicePicture devicePicture(const CameraDevice& device);

// The bundled device picture.
QUrl defaultCameraPictureUrl();

// The shared widgets' data for QML: each takes a record as the store's list models give it
// (their "record" role) and returns plain values.
class SessionWidgets final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Widgets)
    QML_SINGLETON
public:
    static SessionWidgets* create(QQmlEngine* engine, QJSEngine*) { return viewObject<SessionWidgets>(engine); }

    explicit SessionWidgets(const Formatters& format, QObject* parent = nullptr);

    // deviceName, started, filesText, bytesText, failed, outcomeSymbol, badges (text, symbol),
    // mediaItems (text, symbol), formatsLine, transcodedCount, transcodedText.
    Q_INVOKABLE QVariantMap session(const QVariant& record) const;
    // image (url, empty for none), symbol.
    Q_INVOKABLE QVariantMap picture(const QVariant& record) const;

    QVariantMap session(const BackupSession& session) const;

private:
    const Formatters& format_;
};

} // namespace kelvarro::ui
