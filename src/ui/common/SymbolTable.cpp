/*
 * Turns a symbol name into a tinted picture in three steps, each built on the one before: the name
 * gives a relative file name, that gives a path on this machine, and the path gives the image. A
 * failure in one step comes back as an empty value, which the next step passes on instead of
 * reporting an error. The fixed table is the only state that stays between calls; paths and images
 * are worked out afresh each time.
 */
#include "ui/common/SymbolTable.h"

#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>

namespace kelvarro::ui {

namespace {

// A local static, so the hash is built on the first call, once even when threads race for it, and
// then shared. It is returned by reference and never changed afterwards.
const QHash<QString, QString>& table()
{
    // Each value is a folder and a base name without the ending, which symbolIconFile adds.
    // Several names may share one icon, as "folder" and "folder.fill" do, so an icon does not lead
    // back to one name. Keys must stay unique: with a repeated key the later entry would silently
    // win.
    static const QHash<QString, QString> icons{
        {"camera", "devices/camera-photo"},
        {"camera.fill", "devices/camera-photo"},
        {"camera.aperture", "devices/camera-photo"},
        {"smartphone", "devices/phone"},
        {"ipad.and.iphone.slash", "devices/tablet"},
        {"desktopcomputer", "devices/computer"},
        {"sdcard", "devices/media-flash"},
        {"checkmark.circle", "emblems/emblem-ok"},
        {"checkmark.circle.fill", "emblems/emblem-default"},
        {"checkmark.seal", "emblems/emblem-ok"},
        {"checkmark.seal.fill", "emblems/emblem-default"},
        {"checkmark.shield", "status/security-high"},
        {"checkmark.shield.fill", "status/security-high"},
        {"lock.shield", "status/channel-secure"},
        {"lock.shield.fill", "status/channel-secure"},
        {"lock.fill", "status/changes-prevent"},
        {"lock.trianglebadge.exclamationmark.fill", "status/changes-prevent"},
        {"key.fill", "status/dialog-password"},
        {"exclamationmark.triangle", "status/dialog-warning"},
        {"exclamationmark.triangle.fill", "status/dialog-warning"},
        {"xmark.circle", "actions/process-stop"},
        {"circle.slash", "actions/action-unavailable"},
        {"circle", "actions/media-record"},
        {"arrow.triangle.2.circlepath", "emblems/emblem-synchronizing"},
        {"arrow.clockwise", "actions/view-refresh"},
        {"clock.arrow.circlepath", "actions/document-open-recent"},
        {"clock.fill", "status/appointment-soon"},
        {"calendar", "mimetypes/x-office-calendar"},
        {"square.grid.2x2", "actions/view-grid"},
        {"circle.grid.2x1.fill", "actions/view-dual"},
        {"text.alignleft", "actions/format-justify-left"},
        {"line.3.horizontal", "actions/open-menu"},
        {"questionmark", "status/dialog-question"},
        {"questionmark.circle", "status/dialog-question"},
        {"info.circle", "status/dialog-information"},
        {"gear", "emblems/emblem-system"},
        {"gearshape", "emblems/emblem-system"},
        {"gearshape.2", "categories/preferences-system"},
        {"slider.horizontal.3", "categories/preferences-other"},
        {"wrench.and.screwdriver", "categories/applications-engineering"},
        {"externaldrive", "devices/drive-harddisk"},
        {"externaldrive.fill", "devices/drive-harddisk"},
        {"externaldrive.badge.exclamationmark", "devices/drive-harddisk"},
        {"externaldrive.badge.checkmark", "devices/drive-harddisk"},
        {"externaldrive.connected.to.line.below.fill", "places/network-server"},
        {"internaldrive", "devices/drive-harddisk-solidstate"},
        {"internaldrive.fill", "devices/drive-harddisk-solidstate"},
        {"internaldrive.badge.clock", "devices/drive-multidisk"},
        {"internaldrive.fill.badge.clock", "devices/drive-multidisk"},
        {"network", "places/network-workgroup"},
        {"network.slash", "status/network-offline"},
        {"wifi.exclamationmark", "status/network-wireless-no-route"},
        {"cable.connector.horizontal", "devices/network-wired"},
        {"cable.connector.slash", "status/network-wired-disconnected"},
        {"point.3.connected.trianglepath.dotted", "emblems/emblem-shared"},
        {"point.3.filled.connected.trianglepath.dotted", "status/network-transmit-receive"},
        {"icloud.fill", "status/weather-overcast"},
        {"photo", "mimetypes/image-x-generic"},
        {"photo.fill", "mimetypes/image-x-generic"},
        {"photo.stack", "emblems/emblem-photos"},
        {"photo.on.rectangle.angled", "emblems/emblem-photos"},
        {"photo.badge.checkmark", "emblems/emblem-photos"},
        {"photo.badge.arrow.down", "actions/insert-image"},
        {"film", "mimetypes/video-x-generic"},
        {"film.stack", "emblems/emblem-videos"},
        {"video", "devices/camera-video"},
        {"video.fill", "devices/camera-video"},
        {"play.rectangle.fill", "actions/media-playback-start"},
        {"play.circle.fill", "actions/media-playback-start"},
        {"forward.fill", "actions/media-seek-forward"},
        {"waveform", "mimetypes/audio-x-generic"},
        {"doc", "mimetypes/text-x-generic"},
        {"doc.badge.gearshape", "actions/document-properties"},
        {"doc.on.doc.fill", "actions/edit-copy"},
        {"arrow.right.doc.on.clipboard", "actions/edit-paste"},
        {"books.vertical.fill", "legacy/accessories-dictionary"},
        {"shippingbox.fill", "mimetypes/package-x-generic"},
        {"bolt.fill", "devices/thunderbolt"},
        {"bolt.horizontal.circle", "status/power-profile-performance"},
        {"speedometer", "status/power-profile-performance"},
        {"gauge.with.dots.needle.67percent", "status/power-profile-balanced"},
        {"wand.and.stars", "status/starred"},
        {"sparkles", "status/starred"},
        {"person.crop.circle.badge.plus", "actions/contact-new"},
        {"person.crop.circle.badge.exclamationmark", "status/avatar-default"},
        {"number", "devices/input-dialpad"},
        {"number.square", "devices/input-dialpad"},
        {"folder", "places/folder"},
        {"folder.fill", "places/folder"},
        {"trash", "places/user-trash"},
        {"plus", "actions/list-add"},
        {"magnifyingglass", "actions/system-search"},
        {"hourglass", "status/appointment-soon"},
        {"chevron.up", "actions/go-up"},
    };
    return icons;
}

} // namespace

// The match is exact and case-sensitive: "trash" is found, "Trash" is not.
QString symbolIconFile(const QString& symbol)
{
    // The iterator may be compared with constEnd from a second call because table() hands out the
    // same hash both times; a copy would have its own end.
    const auto found = table().constFind(symbol);
    if (found == table().constEnd())
        return {};
    // For "trash" the stored "places/user-trash" becomes "places/user-trash-symbolic.svg".
    return *found + QStringLiteral("-symbolic.svg");
}

// Searches the disk on every call, so an icon theme installed while the program runs is found by
// the next call.
QString symbolIconPath(const QString& symbol)
{
    const QString file = symbolIconFile(symbol);
    // An unknown name ends here, without a search of the data folders.
    if (file.isEmpty())
        return {};
    // The first folder that holds the file wins, and the user's own data folder comes before the
    // system-wide ones. If none has it, locate gives an empty string, the same answer as for an
    // unknown name.
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("icons/Adwaita/scalable/") + file);
}

QImage symbolImage(const QString& symbol, QSize size, const QColor& color)
{
    const QString path = symbolIconPath(symbol);
    // A size is empty as soon as one side is zero or negative, so 24 by 0 gives a null image as
    // well.
    if (path.isEmpty() || size.isEmpty())
        return {};
    QImageReader reader(path);
    // Must come before read(), so that the vector shape is rendered at the wanted size rather than
    // enlarged from small pixels. The size is taken as it is: the icon's proportions are not kept,
    // and a box of another shape stretches it.
    reader.setScaledSize(size);
    QImage image = reader.read();
    // Reading can fail although the file exists, for example when Qt's SVG image plugin is not
    // installed.
    if (image.isNull())
        return {};
    // Symbolic icons are one-colour shapes: keep the shape, take the colour.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Opened only after the conversion, because that replaces the image's pixels, and the painter
    // must work on the final ones.
    QPainter painter(&image);
    // SourceIn paints the colour multiplied by the alpha already in the image. With opaque red, a
    // pixel of alpha 0 stays clear, one of alpha 128 on a soft edge becomes red at alpha 128, and
    // a solid one becomes solid red. The default mode would fill the whole rectangle instead.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QStringList knownSymbols()
{
    QStringList names = table().keys();
    // A QHash has no fixed order, and it can differ from run to run; sorting gives callers the
    // same list each time.
    names.sort();
    return names;
}

} // namespace kelvarro::ui
