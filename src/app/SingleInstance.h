#pragma once

#include "platform/ProcessLock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <optional>

namespace kelvarro {

// One running application per ledger, as desktop applications are: two stores on one ledger would
// each save the settings they hold over the other's, and run and delete beside each other. The
// first start holds a lock beside the ledger, found by the ledger's real path, so every spelling
// of the home and every runtime folder finds the same lock; it listens on a local socket in its
// runtime folder and writes that socket's path into the lock file. A later start asks it through
// that socket to show its window and ends; one that cannot reach it says so and ends.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        first,      // no other instance: this one runs, and answers later starts
        handedOver, // the running instance shows its window; this one ends
        unanswered, // an instance holds the ledger but could not be asked in time; this one ends
    };

    // Decides the role before the ledger is opened. `ledger` is the ledger's path in the home's
    // data folder, which is what two instances must not share.
    explicit SingleInstance(const QString& ledger, QObject* parent = nullptr);

    Role role() const { return role_; }
    // The ledger's real path: links and the home's spelling resolved.
    const QString& ledger() const { return ledger_; }

signals:
    // A later start asked for the window.
    void showRequested();

private:
    bool handOver(const QString& socket);
    void listen();
    void answer(QLocalSocket* socket);

    QString ledger_;
    QString lockPath_;
    QString name_;
    Role role_ = Role::first;
    std::optional<ProcessLock> lock_;
    QLocalServer server_;
};

} // namespace kelvarro
