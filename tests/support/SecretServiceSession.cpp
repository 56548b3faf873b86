// GLib headers come before Qt's: Qt defines `signals` as a macro, which GIO uses as a field name.
#include <gio/gio.h>
#include <libsecret/secret.h>

#include "support/SecretServiceSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <cstring>

namespace kelvarro {
namespace {

// Limits each wait during the start, not the start as a whole, which can therefore take longer
// than this.
constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 5000;
// Creates the login keyring at the start and unlocks it again later, so both uses must share one
// value.
const char* const password = "kelvarro-test";

// A session bus that listens only on our socket and activates nothing: a service missing from
// this session must not be started from the system's service files.
QByteArray busConfiguration(const QString& socketPath)
{
    // The path is escaped because it lands in XML, where an & in a folder name would break the
    // file. The policy lets any client own any name, which the keyring daemon needs to claim its
    // own.
    return QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig>\n"
                          "  <type>session</type>\n"
                          "  <listen>unix:path=%1</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow eavesdrop=\"true\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n")
        .arg(socketPath.toHtmlEscaped())
        .toUtf8();
}

QString processOutput(QProcess& process)
{
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

// Asks the process to end and kills it after five seconds. The last wait has no limit, so the
// process is gone on return. One that never started is left alone, which lets stop() run after a
// start that failed halfway.
void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(stopTimeoutMs)) {
        process.kill();
        process.waitForFinished(-1);
    }
}

const char* const serviceInterface = "org.freedesktop.Secret.Service";

struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// A call to the keyring daemon's main object; the reply, or null when the call failed.
VariantPtr callKeyring(GDBusConnection* connection, const char* interface, const char* method, GVariant* parameters,
                       const GVariantType* replyType)
{
    // The returned reference passes to the VariantPtr, and a floating `parameters` is consumed by
    // the call. A reply of another type than `replyType` counts as a failure; a null `replyType`
    // accepts any.
    return VariantPtr(g_dbus_connection_call_sync(connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  interface, method, parameters, replyType,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, stopTimeoutMs, nullptr, nullptr));
}

bool ciRequested()
{
    // Unset, empty, "0" and "false" in any letter case mean no; any other value, such as "true" or
    // "1", means yes.
    const QByteArray ci = qgetenv("CI");
    return !ci.isEmpty() && ci != "0" && ci.toLower() != "false";
}

} // namespace

SecretServiceSession::SecretServiceSession()
{
    // A failed start is undone at once, which also restores the bus address in the environment;
    // error_ keeps the reason.
    error_ = start();
    if (!error_.isEmpty())
        stop();
}

SecretServiceSession::~SecretServiceSession()
{
    stop();
}

bool SecretServiceSession::daemonsInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
}

// Returns an empty string on success, else the reason. The order matters: the keyring daemon needs
// the bus address that startBus puts in the environment, and the default collection can be asked
// for only once both run.
QString SecretServiceSession::start()
{
    if (!root_.isValid())
        return QStringLiteral("no temporary folder: ") + root_.errorString();
    for (const char* folder : {"home", "run", "data", "config", "cache"}) {
        if (!QDir(root_.path()).mkpath(QString::fromUtf8(folder)))
            return QStringLiteral("cannot create ") + root_.filePath(QString::fromUtf8(folder));
    }
    // A runtime directory must be open to its owner alone, while mkpath leaves the mode to the
    // umask.
    QFile::setPermissions(root_.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    if (QString failed = startBus(); !failed.isEmpty())
        return failed;
    if (QString failed = startKeyring(); !failed.isEmpty())
        return failed;
    return waitForDefaultCollection();
}

QString SecretServiceSession::startBus()
{
    const QString configPath = root_.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    const QByteArray configuration = busConfiguration(root_.filePath(QStringLiteral("run/bus")));
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration) != configuration.size())
        return QStringLiteral("cannot write ") + configPath;
    // Closing flushes the buffered text, so the daemon finds the whole file when it starts.
    config.close();

    // Without forking, the daemon stays a direct child that stopProcess can end. It prints its
    // address to standard output, which is read below.
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!bus_.waitForStarted(startTimeoutMs))
        return QStringLiteral("dbus-daemon did not start: ") + bus_.errorString();
    // Waits for a whole line, since a single read could return half an address. The wait also
    // fails when the daemon exits early.
    while (!bus_.canReadLine()) {
        if (!bus_.waitForReadyRead(startTimeoutMs))
            return QStringLiteral("dbus-daemon printed no address: ") + processOutput(bus_);
    }
    const QByteArray address = bus_.readLine().trimmed();

    // Keeps unset apart from set but empty, so that stop() can restore either one exactly.
    previousAddress_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                           ? std::optional(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                           : std::nullopt;
    addressReplaced_ = true;
    // Must come before g_bus_get_sync, which takes the session bus address from the environment
    // when it first connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    GError* error = nullptr;
    connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection_) {
        QString text = QStringLiteral("cannot connect to the session bus: ") + QString::fromUtf8(error->message);
        g_error_free(error);
        return text;
    }
    // Stopping the bus at the end must not end this process.
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
    return {};
}

QString SecretServiceSession::startKeyring()
{
    // The daemon gets the temporary folders as its home and XDG directories and loses the
    // variables that lead to the user's display, running keyring and SSH agent, so the user's own
    // keyring files stay out of the test.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"})
        environment.remove(QString::fromUtf8(name));
    environment.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root_.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
    keyring_.setProcessEnvironment(environment);
    // Only standard output is dropped; standard error stays readable for the messages built with
    // processOutput.
    keyring_.setStandardOutputFile(QProcess::nullDevice());

    // With --unlock the daemon reads the login keyring's password from standard input, creating
    // the keyring (and making it the default) on first start.
    keyring_.start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    if (!keyring_.waitForStarted(startTimeoutMs))
        return QStringLiteral("gnome-keyring-daemon did not start: ") + keyring_.errorString();
    keyring_.write(password);
    // End of input tells the daemon that the password is complete. QProcess closes the channel
    // only after the buffered bytes are written.
    keyring_.closeWriteChannel();
    return {};
}

// None when the call fails, as it does before the daemon has claimed its name, and when the alias
// points nowhere, which the service answers with the path "/".
std::optional<QString> SecretServiceSession::defaultCollectionPath()
{
    const VariantPtr reply =
        callKeyring(connection_, serviceInterface, "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
    if (!reply)
        return std::nullopt;
    const gchar* path = nullptr;
    // The & makes `path` point into the reply, so it is copied into a QString while the reply is
    // alive.
    g_variant_get(reply.get(), "(&o)", &path);
    const QString result = QString::fromUtf8(path);
    if (result == QLatin1String("/"))
        return std::nullopt;
    return result;
}

QString SecretServiceSession::waitForDefaultCollection()
{
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        if (defaultCollectionPath())
            return {};
        // The short wait paces the polling and also lets QProcess write the password to the
        // daemon, as no event loop runs here. The state is checked first because waitForFinished
        // returns false for a process that has already ended.
        if (keyring_.state() == QProcess::NotRunning || keyring_.waitForFinished(20))
            return QStringLiteral("gnome-keyring-daemon exited: ") + processOutput(keyring_);
    }
    return QStringLiteral("gnome-keyring-daemon offered no default keyring: ") + processOutput(keyring_);
}

bool SecretServiceSession::lockDefaultCollection()
{
    const std::optional<QString> path = defaultCollectionPath();
    if (!path)
        return false;
    // Holds the bytes that constData points to until the message is built.
    const QByteArray collection = path->toUtf8();
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&objects, "o", collection.constData());
    // g_variant_new takes over the builder's contents, so the builder needs no clearing. The
    // result tells whether the daemon answered the call.
    const VariantPtr reply =
        callKeyring(connection_, serviceInterface, "Lock", g_variant_new("(ao)", &objects), G_VARIANT_TYPE("(aoo)"));
    // libsecret caches lock states; reconnect so the next call sees the change.
    secret_service_disconnect();
    return reply != nullptr;
}

bool SecretServiceSession::unlockDefaultCollection()
{
    const std::optional<QString> path = defaultCollectionPath();
    if (!path)
        return false;
    // gnome-keyring's own interface unlocks with the password directly, where the standard one
    // would need a prompt. The password travels in a plain (unencrypted) session of this
    // connection.
    GVariant* plain = g_variant_new("(sv)", "plain", g_variant_new_string(""));
    const VariantPtr opened = callKeyring(connection_, serviceInterface, "OpenSession", plain, G_VARIANT_TYPE("(vo)"));
    if (!opened)
        return false;
    const gchar* session = nullptr;
    // Child 1 of the "(vo)" reply is the session's path. It is borrowed from `opened`, which must
    // outlive the message built from it below.
    g_variant_get_child(opened.get(), 1, "&o", &session);

    const QByteArray collection = path->toUtf8();
    // The fields are the session, the cipher parameters, the value and its content type. The value
    // is an array of single bytes without the terminating zero: strlen gives 13 for this password.
    GVariant* secret =
        g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
    const VariantPtr reply =
        callKeyring(connection_, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                    "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", collection.constData(), secret), nullptr);
    // As after locking, libsecret has to forget the lock state it cached.
    secret_service_disconnect();
    return reply != nullptr;
}

// Takes things down in reverse: libsecret's proxies and our connection first, then the keyring
// daemon, which is a client of the bus, then the bus. It copes with a partial start and can run
// twice, as it does when the constructor has already stopped a failed session and the destructor
// follows.
void SecretServiceSession::stop()
{
    secret_service_disconnect();
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    stopProcess(keyring_);
    stopProcess(bus_);
    // When the start failed before the bus gave its address, the environment was never changed,
    // and unsetting the variable here would lose the user's own value.
    if (!addressReplaced_)
        return;
    if (previousAddress_)
        qputenv("DBUS_SESSION_BUS_ADDRESS", *previousAddress_);
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    addressReplaced_ = false;
}

// Static, so all suites derived from SecretServiceTest share one session and one keyring.
std::unique_ptr<SecretServiceSession> SecretServiceTest::session_;
bool SecretServiceTest::installed_ = false;

namespace {

// GIO keeps one session-bus connection per process and never reconnects it once its bus is gone,
// so the private service lives from the first suite that needs it until the end of the run.
class SecretServiceEnvironment final : public ::testing::Environment {
public:
    explicit SecretServiceEnvironment(std::unique_ptr<SecretServiceSession>& session) : session_(session) {}
    // Ends the session while GoogleTest is still finishing the run, rather than during the
    // destruction of static objects.
    void TearDown() override { session_.reset(); }

private:
    std::unique_ptr<SecretServiceSession>& session_;
};

} // namespace

// GoogleTest calls this for each derived suite, but the static initialiser runs its body once.
// With CI set, the session is tried even when a daemon is missing, so that error() can name the
// cause.
void SecretServiceTest::SetUpTestSuite()
{
    static const bool started = [] {
        installed_ = SecretServiceSession::daemonsInstalled();
        if (installed_ || ciRequested()) {
            session_ = std::make_unique<SecretServiceSession>();
            ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment(session_));
        }
        return true;
    }();
    (void)started;
}

void SecretServiceTest::SetUp()
{
    // Missing daemons skip the test on a developer's machine; with CI set the test goes on and
    // fails at the assertion below, so a badly prepared runner is noticed.
    if (!installed_ && !ciRequested())
        GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed (scripts/install-deps.sh installs them)";
    ASSERT_TRUE(session_ && session_->isRunning())
        << "no private Secret Service: " << (session_ ? session_->error().toStdString() : std::string("not started"));
    // A test before this one may have locked it.
    ASSERT_TRUE(session_->unlockDefaultCollection());
}

QString SecretServiceTest::uniqueService()
{
    // A fresh UUID for each call keeps the items of tests apart, since they share one keyring for
    // the whole run.
    return QStringLiteral("org.quorvel.kelvarro.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace kelvarro
