#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace kelvarro::ui {

// Draws one symbol of the table, tinted in one colour, scaled to fit the item. The QML type
// `SymbolItem` (import ui.common) behind SymbolIcon.qml.
class SymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit SymbolItem(QQuickItem* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void symbolChanged();
    void colorChanged();

private:
    QString symbol_;
    QColor color_ = Qt::black;
};

// The picture file at `path` decoded to fit `box` (aspect ratio kept, never enlarged), decoded
// once per version of the file and box: later calls share that image while it stays in a small
// cache. Null when the file cannot be read. Main thread only.
QImage scaledPicture(const QString& path, const QSize& box);

// Draws a picture file (a local path or a qrc: URL) scaled to fit the item, aspect ratio kept,
// centred. The QML type `PictureItem` (import ui.common). Drawn by the item itself rather than
// through Image, whose shared pixmap cache is never freed at exit in this Qt. A phone photo is
// decoded at the size shown, not at its full size.
class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
public:
    explicit PictureItem(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    void paint(QPainter* painter) override;
    // What is drawn: the picture decoded for the item's size in device pixels.
    const QImage& picture() const { return image_; }

signals:
    void sourceChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void decode();

    QUrl source_;
    QString path_;
    QImage image_;
};

} // namespace kelvarro::ui
