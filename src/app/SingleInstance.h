#pragma once

#include "platform/ProcessLock.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <optional>

namespace kelvarro {

// One running application per home, as desktop applications are: the first start holds a lock
// and listens on a local socket, both in the user's runtime folder and named after the home's data
// folder; a later start on the same home asks it to show its window and ends. Two stores on one
// home would each save the settings they hold over the other's.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        first,      // no other instance: this one runs, and answers later starts
        handedOver, // the running instance shows its window; this one ends
        unanswered, // an instance holds the home but did not answer in time; this one ends
    };

    // Decides the role before anything of the home is opened. `dataFolder` is the home's
    // application data folder, which is what two instances must not share.
    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);

    Role role() const { return role_; }

signals:
    // A later start asked for the window.
    void showRequested();

private:
    bool handOver();
    void listen();
    void answer(QLocalSocket* socket);

    QString name_;
    Role role_ = Role::first;
    std::optional<ProcessLock> lock_;
    QLocalServer server_;
};

} // namespace kelvarro
