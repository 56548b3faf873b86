#include "SingleInstance.h"

#include "platform/FileSystemError.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace kelvarro {
namespace {

const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";

// Long enough for a first instance still building its windows, which reads its socket only once
// its event loop runs.
constexpr int kAnswerMilliseconds = 60000;

// The runtime folder (XDG_RUNTIME_DIR), else the data folder's parent.
QString runtimeFolder(const QString& dataFolder)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QFileInfo(dataFolder).absolutePath() : runtime;
}

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent) : QObject(parent)
{
    // The home's folder, not a fixed name: each home runs its own application.
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(QDir(dataFolder).absolutePath()).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(20);
    const QString folder = runtimeFolder(dataFolder);
    name_ = folder + QStringLiteral("/quorvel-kelvarro-") + QString::fromLatin1(key);

    // The lock decides who is first, also for two starts at the same moment; the socket only
    // carries the request. An instance that holds the lock may not listen yet, or may be quitting,
    // so a later start tries both until one succeeds.
    const QDeadlineTimer deadline(kAnswerMilliseconds);
    while (true) {
        if (handOver()) {
            role_ = Role::handedOver;
            return;
        }
        try {
            createPrivateFolders(folder);
            lock_.emplace(ProcessLock::acquire(name_ + QStringLiteral(".lock"), QString()));
            listen();
            return;
        } catch (const ProcessLockHeldError&) {
        } catch (const FileSystemError& error) {
            // Without a place for the lock the application runs unguarded rather than not at all.
            std::fprintf(stderr, "%s\n", qPrintable(error.message()));
            return;
        }
        if (deadline.hasExpired()) {
            role_ = Role::unanswered;
            return;
        }
        QThread::msleep(100);
    }
}

bool SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray reply;
    const QDeadlineTimer deadline(kAnswerMilliseconds);
    while (!reply.endsWith('\n') && socket.waitForReadyRead(int(deadline.remainingTime())))
        reply += socket.readAll();
    return reply == kShown;
}

void SingleInstance::listen()
{
    // A socket left by an instance that was killed; the lock shows none runs.
    QLocalServer::removeServer(name_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(name_)) {
        std::fprintf(stderr, "Later starts cannot reach this instance: %s\n", qPrintable(server_.errorString()));
        return;
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            answer(socket);
        }
    });
}

void SingleInstance::answer(QLocalSocket* socket)
{
    if (!socket->canReadLine())
        return;
    if (socket->readLine() == kShow) {
        emit showRequested();
        socket->write(kShown);
        socket->flush();
    }
    socket->disconnectFromServer();
}

} // namespace kelvarro
