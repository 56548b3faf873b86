#pragma once

#include "ui/device/TransferStatusFormat.h"

#include <QObject>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace kelvarro {
class AppStore;
}

namespace kelvarro::ui {

// The newest entries of the store's transfer log, oldest at the top, with the time and the
// message of each entry as roles.
class RecentTransferLogModel final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Roles { TimestampRole = Qt::UserRole + 100, MessageRole };
    explicit RecentTransferLogModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model) override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
};

// What the status panel shows of the operation; empty while no operation is shown.
struct TransferSnapshot {
    Q_GADGET
    QML_VALUE_TYPE(transferSnapshot)
    Q_PROPERTY(QString fileCount MEMBER fileCount)
    Q_PROPERTY(bool indeterminate MEMBER indeterminate)
    Q_PROPERTY(double fraction MEMBER fraction)
    Q_PROPERTY(QString progressTint MEMBER progressTint)
    Q_PROPERTY(QString currentFile MEMBER currentFile)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString archiving MEMBER archiving)
    Q_PROPERTY(bool deletionNote MEMBER deletionNote)
    Q_PROPERTY(QString destination MEMBER destination)
    Q_PROPERTY(QList<kelvarro::ui::TransferCounter> counters MEMBER counters)
public:
    QString fileCount;
    bool indeterminate = false;
    double fraction = 0;
    QString progressTint;
    QString currentFile;
    QString message;
    QString archiving;
    bool deletionNote = false;
    QString destination;
    QList<TransferCounter> counters;
};

// The texts that follow the clock; empty while no operation is shown.
struct TransferClockTexts {
    Q_GADGET
    QML_VALUE_TYPE(transferClockTexts)
    Q_PROPERTY(QString byteLine MEMBER byteLine)
    Q_PROPERTY(QString speed MEMBER speed)
    Q_PROPERTY(QString logHeader MEMBER logHeader)
public:
    QString byteLine;
    QString speed;
    QString logHeader;
};

// The live transfer panel of the one running or last Android operation, whichever phone it
// belongs to. The elapsed time and the speed are worked out again every second, by the store's
// clock, which also tells how long the step has moved nothing.
class TransferStatusPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* appStore READ store WRITE setStore NOTIFY storeChanged)
    // Whether the store holds a progress snapshot at all.
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    // The operation is under way: it holds the store's slot, or scans or backs up (a preview
    // holds no slot). Every step until the end, the deletion's too.
    Q_PROPERTY(bool running READ running NOTIFY changed)
    // Cancel is offered while an Android operation holds the store's slot, whatever its phase; a
    // preview holds none and cannot be cancelled.
    Q_PROPERTY(bool cancelOffered READ cancelOffered NOTIFY changed)
    Q_PROPERTY(kelvarro::ui::TransferSnapshot snapshot READ snapshot NOTIFY changed)
    // The header's phase label: text, symbol, tint; it follows the log as well while the
    // operation stands failed.
    Q_PROPERTY(kelvarro::ui::TransferHeadline headline READ headline NOTIFY headlineChanged)
    Q_PROPERTY(kelvarro::ui::TransferClockTexts timed READ timed NOTIFY timedChanged)
    Q_PROPERTY(QAbstractItemModel* log READ log CONSTANT)
    // The number of entries in the whole log; the view scrolls to the end when it changes. At
    // the store's cap a new line replaces the oldest: the count stays, and so does the list.
    Q_PROPERTY(int logCount READ logCount NOTIFY logCountChanged)

public:
    explicit TransferStatusPresenter(QObject* parent = nullptr);

    QObject* store() const;
    void setStore(QObject* store);
    bool visible() const;
    bool running() const;
    bool cancelOffered() const;
    TransferSnapshot snapshot() const;
    TransferHeadline headline() const;
    TransferClockTexts timed() const;
    QAbstractItemModel* log() { return &log_; }
    int logCount() const;

    Q_INVOKABLE void cancel();

signals:
    void storeChanged();
    void changed();
    void timedChanged();
    void headlineChanged();
    void logCountChanged();
    // An Android operation ended; its last line is in the log.
    void operationEnded();

private:
    // Once the store's change of the log is complete (an append and the trim that follows it).
    void publishLogCount();
    // Notes the moment of the report when it moved: another step, file, count or byte.
    void noteMovement();
    std::chrono::seconds stillFor() const;

    QPointer<AppStore> store_;
    RecentTransferLogModel log_;
    QTimer tick_;
    QTimer logSettled_;
    int publishedLogCount_ = 0;
    // What of the last report moves while a step goes on, and when it last did.
    struct Movement {
        QString phase, message;
        std::optional<QString> currentFile, archivingFile;
        qint64 files = 0, bytes = 0, skipped = 0, failed = 0;
        bool operator==(const Movement&) const = default;
    };
    std::optional<Movement> moved_;
    std::chrono::milliseconds movedAt_{};
};

} // namespace kelvarro::ui
