#pragma once

#include <QAbstractItemModel>

#include <functional>

namespace kelvarro::ui {

// Calls `changed` after every insert, removal, move, reset and data change of `model`, as long as
// `receiver` lives.
void onEveryChange(QAbstractItemModel* model, QObject* receiver, const std::function<void()>& changed);

} // namespace kelvarro::ui
