/*
 * Paints symbols and pictures at the screen's real pixel density. A symbol is rendered during
 * painting from its name, colour and size. A picture is decoded ahead, whenever its source, size,
 * window or pixel ratio changes, and painting just draws the kept result. Decoded pictures go
 * through a cache shared by all callers of scaledPicture, which has no lock, so calls must not
 * overlap across threads.
 */
#include "ui/common/SymbolItem.h"

#include "ui/common/SymbolTable.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>

namespace kelvarro::ui {

SymbolItem::SymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SymbolItem::setSymbol(const QString& symbol)
{
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    emit symbolChanged();
    update();
}

void SymbolItem::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit colorChanged();
    update();
}

void SymbolItem::paint(QPainter* painter)
{
    // The largest square that fits, in whole units; the drawing is centred in what is left.
    const int side = int(std::min(width(), height()));
    if (side <= 0 || symbol_.isEmpty())
        return;
    const qreal ratio = window() ? window()->devicePixelRatio() : 1.0;
    // Rendered in device pixels, then tagged with the ratio: a side of 24 at ratio 2 gives a
    // 48-pixel image that still covers 24 units.
    QImage image = symbolImage(symbol_, QSize(side, side) * ratio, color_);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF((width() - side) / 2, (height() - side) / 2), image);
}

QImage scaledPicture(const QString& path, const QSize& box)
{
    if (path.isEmpty() || box.isEmpty())
        return {};
    // A picture chosen again under the same name after it was replaced is another version.
    const QFileInfo file(path);
    // The box is part of the key, so each size of the same picture has its own entry.
    const QString key = path + QLatin1Char('\n') + QString::number(file.lastModified().toMSecsSinceEpoch()) +
                        QLatin1Char('\n') + QString::number(file.size()) + QLatin1Char('\n') +
                        QString::number(box.width()) + QLatin1Char('x') + QString::number(box.height());
    // Cost in KiB: a few dozen device pictures at page size.
    static QCache<QString, QImage> cache(32 * 1024);
    if (const QImage* cached = cache.object(key))
        return *cached;

    QImageReader reader(path);
    const QSize full = reader.size();
    // Shrinks while decoding, never enlarges: 4000x3000 in a 200x200 box becomes 200x150. A very
    // flat picture, 5000x10 in 100x100, would come to height 0, hence the minimum of 1.
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    // Failures are not cached, so the next call tries the file again.
    if (image.isNull())
        return {};
    // A format that cannot decode at a smaller size still gives a small image to keep.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The cache owns the new copy and may delete it at once if it costs more than the whole limit,
    // so the local image is returned. The minimum of 1 keeps tiny images from counting as free.
    cache.insert(key, new QImage(image), int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    return image;
}

PictureItem::PictureItem(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PictureItem::setSource(const QUrl& source)
{
    if (source == source_)
        return;
    source_ = source;
    // "qrc:/a.png" becomes the resource path ":/a.png". A URL that is neither qrc nor a local file
    // gives an empty path, and so no picture.
    path_ = source.scheme() == QLatin1String("qrc") ? QStringLiteral(":") + source.path() : source.toLocalFile();
    decode();
    emit sourceChanged();
}

void PictureItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the decoded image.
    if (newGeometry.size() != oldGeometry.size())
        decode();
}

void PictureItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    // On entering a window the real pixel ratio becomes known; before that decode assumes 1.
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        decode();
}

void PictureItem::decode()
{
    const qreal ratio = window() ? window()->devicePixelRatio() : 1.0;
    // Rounded up so that a fractional size never decodes too small: 100.5 units at ratio 1.5 are
    // 150.75, so 151 pixels.
    const QSize box(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    image_ = scaledPicture(path_, box);
    image_.setDevicePixelRatio(ratio);
    update();
}

void PictureItem::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    // Fits by proportion alone, so a small picture is enlarged here: 400x300 in a 100x100 item
    // covers 100x75, starting 12.5 down.
    const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
}

} // namespace kelvarro::ui
