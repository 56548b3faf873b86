#pragma once

#include <QObject>

class QJSEngine;
class QQmlEngine;

namespace kelvarro::ui {

// The objects of one application that its views reach as QML singletons (`Ui`, `Shell`, the
// settings panes): the application hands each to its engine before the first view loads, and the
// type's `create` finds it there. The application keeps them; the engine never deletes one.
void provideToViews(QQmlEngine& engine, QObject& object);
QObject* providedToViews(QQmlEngine* engine, const QMetaObject& type);

template <typename T>
T* viewObject(QQmlEngine* engine)
{
    return qobject_cast<T*>(providedToViews(engine, T::staticMetaObject));
}

} // namespace kelvarro::ui
