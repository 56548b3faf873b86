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

// The runtime folder (XDG_RUNTIME_DIR), else the ledger's folder.
QString runtimeFolder(const QString& ledger)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QFileInfo(ledger).absolutePath() : runtime;
}

// The file the ledger really is: a link to it, a link in the home's path or another spelling of
// the home all lead to the same one. A ledger not made yet is named in its folder's real path.
QString realPath(const QString& ledger)
{
    const QFileInfo info(ledger);
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// What the holder of the lock wrote into it: the path of the socket it listens on.
QString recordedSocket(const QString& lockPath)
{
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

} // namespace

SingleInstance::SingleInstance(const QString& ledger, QObject* parent) : QObject(parent)
{
    // The ledger's folder first, so that its real path can be read.
    try {
        createPrivateFolders(QFileInfo(ledger).absolutePath());
    } catch (const FileSystemError& error) {
        // Without a place for the lock the application runs unguarded rather than not at all.
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return;
    }
    ledger_ = realPath(ledger);
    lockPath_ = ledger_ + QStringLiteral(".window.lock");
    // The ledger, not a fixed name: each home runs its own application.
    const QByteArray key = QCryptographicHash::hash(ledger_.toUtf8(), QCryptographicHash::Sha256).toHex().left(20);
    const QString folder = runtimeFolder(ledger_);
    name_ = folder + QStringLiteral("/quorvel-kelvarro-") + QString::fromLatin1(key);

    // The lock decides who is first, also for two starts at the same moment; the socket only
    // carries the request. An instance that holds the lock may not listen yet, or may be quitting,
    // so a later start tries both until one succeeds.
    const QDeadlineTimer deadline(kAnswerMilliseconds);
    while (true) {
        const QString socket = recordedSocket(lockPath_);
        if (!socket.isEmpty() && handOver(socket)) {
            role_ = Role::handedOver;
            return;
        }
        try {
            lock_.emplace(ProcessLock::acquire(lockPath_, QString()));
            createPrivateFolders(folder);
            listen();
            return;
        } catch (const ProcessLockHeldError&) {
        } catch (const FileSystemError& error) {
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

bool SingleInstance::handOver(const QString& name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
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
    // Where later starts find it, whatever their runtime folder. Written through a descriptor of
    // its own: the lock stays with the one it was taken on.
    QFile lockFile(lockPath_);
    if (!lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || lockFile.write(name_.toUtf8() + '\n') < 0)
        std::fprintf(stderr, "Later starts cannot find this instance: %s\n", qPrintable(lockFile.errorString()));
    lockFile.close();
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
