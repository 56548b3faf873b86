/*
 * Declares the QML singleton behind three dashboard cards as a set of read-only properties sharing
 * one notify signal. A binding calls a getter, the getter derives its value from the store, and
 * `changed` makes the bindings ask again. The object holds only references to its sources and has
 * no cached state to keep in step.
 */
#pragma once

#include "ui/common/ViewObjects.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
// A declaration is enough here, as the header only names the type by reference; the source file
// includes the full definition.
class AppStore;
}

namespace kelvarro::ui {

class Formatters;

// The dashboard's offline cache, NAS and coordination cards, as `StatusCardsPresenter`.
class StatusCardsPresenter final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(StatusCardsPresenter)
    QML_SINGLETON
    Q_PROPERTY(bool showsCacheCard READ showsCacheCard NOTIFY changed)
    Q_PROPERTY(bool cacheQueued READ cacheQueued NOTIFY changed)
    Q_PROPERTY(QString cacheSymbol READ cacheSymbol NOTIFY changed)
    Q_PROPERTY(QString cacheDetail READ cacheDetail NOTIFY changed)
    Q_PROPERTY(bool nasConnected READ nasConnected NOTIFY changed)
    Q_PROPERTY(QString nasSymbol READ nasSymbol NOTIFY changed)
    Q_PROPERTY(QString nasHeadline READ nasHeadline NOTIFY changed)
    Q_PROPERTY(QString nasDetail READ nasDetail NOTIFY changed)
    Q_PROPERTY(QString coordinationSymbol READ coordinationSymbol NOTIFY changed)
    Q_PROPERTY(QString coordinationHeadline READ coordinationHeadline NOTIFY changed)
    Q_PROPERTY(QString coordinationDetail READ coordinationDetail NOTIFY changed)
    Q_PROPERTY(bool ledgerHealthy READ ledgerHealthy NOTIFY changed)
    Q_PROPERTY(QString ledgerLabel READ ledgerLabel NOTIFY changed)
    Q_PROPERTY(QString ledgerSymbol READ ledgerSymbol NOTIFY changed)
public:
    // The constructor needs a store and formatters, which the QML engine cannot supply, so the
    // engine obtains the singleton through this factory.
    static StatusCardsPresenter* create(QQmlEngine* engine, QJSEngine*)
    {
        return viewObject<StatusCardsPresenter>(engine);
    }
    StatusCardsPresenter(AppStore& store, const Formatters& format, QObject* parent = nullptr);

    bool showsCacheCard() const;
    bool cacheQueued() const;
    QString cacheSymbol() const;
    QString cacheDetail() const;
    bool nasConnected() const;
    QString nasSymbol() const;
    QString nasHeadline() const;
    QString nasDetail() const;
    QString coordinationSymbol() const;
    QString coordinationHeadline() const;
    QString coordinationDetail() const;
    // The coordination card's trailing label: "Healthy" only while the ledger opened for writing.
    bool ledgerHealthy() const;
    QString ledgerLabel() const;
    // Read-only and unavailable share the warning triangle; only the label tells them apart.
    QString ledgerSymbol() const;

    // "Sync Now": one info event at the front of the store's events, nothing else.
    Q_INVOKABLE void syncNow();
    // "Test Connection".
    Q_INVOKABLE void testConnection();

signals:
    void changed();

private:
    // Neither reference is owned, so the store and the formatters must outlive the presenter.
    AppStore& store_;
    const Formatters& format_;
};

} // namespace kelvarro::ui
