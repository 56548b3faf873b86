#pragma once

#include "model/DeviceRecords.h"
#include "ui/common/ViewObjects.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kelvarro::ui {

class Formatters;

// One icon-and-text item of the shared session and device widgets.
struct SymbolText {
    Q_GADGET
    QML_VALUE_TYPE(symbolText)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString symbol MEMBER symbol)
public:
    QString text;
    QString symbol;

    bool operator==(const SymbolText&) const = default;
};

// The badges of one session, in order: images, video, one per MP4/FLAC output format (the format
// as stored), transcoded.
QList<SymbolText> outcomeBadges(const BackupSession& session);

// The first line of a session's media summary: images, videos and audio, each only when counted.
QList<SymbolText> mediaSummaryItems(const BackupSession& session, const Formatters& format);

// The output formats joined with " · ".
QString outputFormatsLine(const BackupSession& session);

// "checkmark.circle.fill" for a session without failed files, "exclamationmark.triangle.fill"
// otherwise (a negative count included) and for one whose run needs attention (status failed).
QString sessionOutcomeSymbol(const BackupSession& session);

// A session that never finished (no finish time) and is not the one a run writes now: its run was
// cancelled, stopped or ended with the application. Its stored row says nothing of that.
bool sessionIsInterrupted(const BackupSession& session, bool running);

// What a device picture shows: an image file, or else a symbol.
struct DevicePicture {
    Q_GADGET
    QML_VALUE_TYPE(devicePicture)
    Q_PROPERTY(QUrl image MEMBER image)
    Q_PROPERTY(QString symbol MEMBER symbol)
public:
    QUrl image;     // empty when the picture is a symbol
    QString symbol; // "smartphone" or "camera.fill" when there is no image
};

// A readable custom image; else nothing for a phone; else the bundled "camera-default" picture,
// if it loads; the symbol otherwise.
DevicePicture devicePicture(const CameraDevice& device);

// The bundled device picture.
QUrl defaultCameraPictureUrl();

// What the session row, the badges and the media summary show of one session; the empty value
// (valid false, every text empty, no items) stands for no session.
struct SessionWidget {
    Q_GADGET
    QML_VALUE_TYPE(sessionWidget)
    Q_PROPERTY(bool valid MEMBER valid)
    Q_PROPERTY(QString deviceName MEMBER deviceName)
    Q_PROPERTY(QString started MEMBER started)
    Q_PROPERTY(QString filesText MEMBER filesText)
    Q_PROPERTY(QString bytesText MEMBER bytesText)
    Q_PROPERTY(bool failed MEMBER failed)
    Q_PROPERTY(bool interrupted MEMBER interrupted)
    Q_PROPERTY(QString outcomeSymbol MEMBER outcomeSymbol)
    Q_PROPERTY(QString accessibleName MEMBER accessibleName)
    Q_PROPERTY(QList<kelvarro::ui::SymbolText> badges MEMBER badges)
    Q_PROPERTY(QList<kelvarro::ui::SymbolText> mediaItems MEMBER mediaItems)
    Q_PROPERTY(QString formatsLine MEMBER formatsLine)
    Q_PROPERTY(bool showsTranscoded MEMBER showsTranscoded)
    Q_PROPERTY(QString transcodedText MEMBER transcodedText)
public:
    bool valid = false;
    QString deviceName;
    QString started;
    QString filesText;
    QString bytesText;
    bool failed = false;
    bool interrupted = false;     // sessionIsInterrupted
    QString outcomeSymbol;        // "xmark.circle" when interrupted, else sessionOutcomeSymbol
    QString accessibleName;       // the row as a screen reader reads it
    QList<SymbolText> badges;     // outcomeBadges
    QList<SymbolText> mediaItems; // mediaSummaryItems
    QString formatsLine;
    bool showsTranscoded = false; // at least one file transcoded
    QString transcodedText;
};

// The shared widgets' data for QML: each takes a record as the store's list models give it
// (their "record" role).
class SessionWidgets final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Widgets)
    QML_SINGLETON
public:
    static SessionWidgets* create(QQmlEngine* engine, QJSEngine*) { return viewObject<SessionWidgets>(engine); }

    // `isRunning` tells the session a backup run writes now; without it none is.
    explicit SessionWidgets(const Formatters& format, std::function<bool(const QUuid&)> isRunning = {},
                            QObject* parent = nullptr);

    // The empty value for anything but a session or a device.
    Q_INVOKABLE kelvarro::ui::SessionWidget session(const QVariant& record) const;
    Q_INVOKABLE kelvarro::ui::DevicePicture picture(const QVariant& record) const;

    SessionWidget session(const BackupSession& session) const;

private:
    const Formatters& format_;
    std::function<bool(const QUuid&)> isRunning_;
};

} // namespace kelvarro::ui
