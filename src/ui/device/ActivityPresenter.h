#pragma once

#include "ui/device/ActivityFilter.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kelvarro {
class AppStore;
}

namespace kelvarro::ui {

// The activity page's list: the store's events, newest first, kept when they pass the severity
// segment and the search. A new page starts with "All" and an empty search.
class ActivityPresenter : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* appStore READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QStringList segments READ segments CONSTANT)
    Q_PROPERTY(int segment READ segment WRITE setSegment NOTIFY segmentChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Why the list is empty although the store holds events; "" otherwise.
    Q_PROPERTY(QString noMatch READ noMatch NOTIFY countChanged)

public:
    enum Roles { TimestampRole = Qt::UserRole + 100, MessageRole, SeverityLabelRole, SeverityTintRole };
    explicit ActivityPresenter(QObject* parent = nullptr);

    QObject* store() const;
    void setStore(QObject* store);
    QStringList segments() const { return activityFilterSegments(); }
    int segment() const { return segment_; }
    void setSegment(int segment);
    QString search() const { return filter_.search; }
    void setSearch(const QString& search);
    int count() const { return rowCount(); }
    QString noMatch() const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void storeChanged();
    void segmentChanged();
    void searchChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QPointer<AppStore> store_;
    QList<QMetaObject::Connection> sourceConnections_;
    int segment_ = 0;
    ActivityFilter filter_;
};

} // namespace kelvarro::ui
