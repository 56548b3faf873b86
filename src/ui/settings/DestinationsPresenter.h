#pragma once

#include "ui/common/ViewObjects.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
class AppStore;
class Clock;
} // namespace kelvarro

namespace kelvarro::settings {

// The rules of the "Destinations" pane, one row per rule in stored order, as
// `DestinationsPane` in QML. The example path is drawn for "Sony A7 IV" at the clock's time and
// follows every change of the configuration.
class DestinationsPresenter final : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(DestinationsPane)
    QML_SINGLETON
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    static DestinationsPresenter* create(QQmlEngine* engine, QJSEngine*)
    {
        return ui::viewObject<DestinationsPresenter>(engine);
    }
    enum Role { TitleRole = Qt::UserRole + 1, IconRole, EnabledRole, RootRole, TemplateRole, ExampleRole, OpacityRole };

    DestinationsPresenter(AppStore& store, const Clock& clock, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each replaces the rule at `index` in one assignment of the configuration; nothing for an
    // index outside the list.
    Q_INVOKABLE void setEnabled(int index, bool enabled);
    Q_INVOKABLE void setRoot(int index, const QString& root);
    Q_INVOKABLE void setPathTemplate(int index, const QString& pathTemplate);

signals:
    void countChanged();

private:
    void configurationChanged();

    AppStore& store_;
    const Clock& clock_;
    int rows_ = 0;
};

} // namespace kelvarro::settings
