/*
 * Connects one callback to five change signals of a model. It takes no arguments, so the signals'
 * own are dropped; calling this twice connects it twice.
 */
#include "ui/common/ModelChanges.h"

namespace kelvarro::ui {

void onEveryChange(QAbstractItemModel* model, QObject* receiver, const std::function<void()>& changed)
{
    // Each connection stores its own copy of the callback.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::dataChanged, receiver, changed);
    QObject::connect(model, &QAbstractItemModel::modelReset, receiver, changed);
}

} // namespace kelvarro::ui
