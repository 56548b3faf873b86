#include "ui/common/SymbolItem.h"

#include "ui/common/SymbolTable.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>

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
    const int side = int(std::min(width(), height()));
    if (side <= 0 || symbol_.isEmpty())
        return;
    const qreal ratio = window() ? window()->devicePixelRatio() : 1.0;
    QImage image = symbolImage(symbol_, QSize(side, side) * ratio, color_);
    if (image.isNull())
        return;
    image.setDevicePixelRatio(ratio);
    painter->drawImage(QPointF((width() - side) / 2, (height() - side) / 2), image);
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
    const QString path = source.scheme() == QLatin1String("qrc") ? QStringLiteral(":") + source.path()
                                                                 : source.toLocalFile();
    image_ = path.isEmpty() ? QImage() : QImage(path);
    emit sourceChanged();
    update();
}

void PictureItem::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image_);
}

void SymbolItem::registerType()
{
    static const bool registered = [] {
        qmlRegisterType<SymbolItem>("Kelvarro.Ui", 1, 0, "SymbolItem");
        qmlRegisterType<PictureItem>("Kelvarro.Ui", 1, 0, "PictureItem");
        return true;
    }();
    (void)registered;
}

} // namespace kelvarro::ui
