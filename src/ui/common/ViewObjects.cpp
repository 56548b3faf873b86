/*
 * Passes objects from the application to the views through dynamic properties of the engine, keyed
 * by class name, so an engine holds one object per class.
 */
#include "ui/common/ViewObjects.h"

#include <QQmlEngine>

namespace kelvarro::ui {

namespace {
QByteArray propertyName(const QMetaObject& type)
{
    // For UiActions the key is "kelvarro.view.kelvarro::ui::UiActions".
    return QByteArrayLiteral("kelvarro.view.") + type.className();
}
} // namespace

void provideToViews(QQmlEngine& engine, QObject& object)
{
    QJSEngine::setObjectOwnership(&object, QJSEngine::CppOwnership);
    engine.setProperty(propertyName(*object.metaObject()).constData(), QVariant::fromValue(&object));
}

QObject* providedToViews(QQmlEngine* engine, const QMetaObject& type)
{
    QObject* object = engine->property(propertyName(type).constData()).value<QObject*>();
    if (!object)
        qWarning("No %s was provided to the views", type.className());
    return object;
}

} // namespace kelvarro::ui
