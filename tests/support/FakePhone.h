#pragma once

// A fake `adb` with phones behind it, for tests that drive the real adapter against real files.
//
//   FakePhone phone;                                  // temporary home with the fake adb in it
//   phone.addDevice({.serial = "R58M1", .model = "SM_S908B"});
//   phone.addFile("R58M1", "/sdcard/DCIM/Camera/a.jpg", "bytes", 1700000000);
//   auto adapter = ADBAdapter::create(phone.fileManager());
//
// Home and executable: the fake is installed at ~/Library/Android/sdk/platform-tools/adb of a
// temporary home, the first candidate below the home folder and ahead of /usr/bin/adb;
// fileManager() answers with that home. systemAdbShadowsFake() tells whether an adb at an
// earlier system candidate would be picked instead.
//
// Phones: each device added has a folder of its own; phone paths below /sdcard and /storage live
// in it (hostPath()). Phone paths are byte strings, so names that are not UTF-8 work too.
// `devices -l` lists the devices in the order added (state, usb, product, model, device fields;
// an empty `usb` makes a network-attached phone); setDeviceListOutput() replaces that output
// verbatim. Only a device in state "device" accepts `shell` and `pull`; others fail like adb.
// `shell CMD` runs CMD with mksh -c in the phone's folder, as a phone's shell user would: root's
// power to pass over permissions is dropped, so an unreadable folder stays unread; `find` and
// `stat` are the phone's own (toybox), with its statuses and messages. The command text runs as
// received, except that a root (/sdcard, /storage) starting a shell word — after a blank or a
// quote — gets the phone's folder put in front of it (and taken out of the output again). So a name must not
// itself hold a blank or quote followed by "/sdcard". `getprop` answers from `properties`;
// `sha256sum` prints the phone's form `HASH  NAME`, never GNU's escaped one.
//
// Faults: addRule() matches calls by serial, verb ("devices", "shell", "pull") and a text the rest
// of the command line must contain; it fires `times` times (-1: always) and then
//   respond — prints the given outputs and exits with the status, without running anything,
//   lose    — (shell) runs the call, then drops its answer and answers as respond does: the
//             phone did it, the caller hears only the given outputs and status,
//   hang    — never answers (until the caller kills it),
//   append  — runs the call and adds `repeat` copies of `line` to its output,
//   trickle — (pull) writes the phone file straight into the local file in bursts of `burst` bytes,
//             `pauseMs` apart; after the first burst `line` is appended to the phone file (which
//             then grows during the pull); with `cutAt` not negative it stops after that many
//             bytes; then prints `standardError` and exits with `status`.
//   unplug  — the phone (the rule's serial, else the call's) is pulled out as the call starts: from
//             then on `devices -l` leaves it out and every command for it fails as adb's does for a
//             phone not attached ("adb: device 'SERIAL' not found"), this call included.
// hangs() tells whether the fake would hang a call given these arguments now: it picks the rule as
// the fake does (the first that matches and has uses left). A call that calls() lists has taken its
// rule's use, however soon it was killed after.
// failDeletions(), hangOn() and respond() are shorthands; unplug() pulls a phone out at once and
// plugIn() puts it back. setLyingHash() makes sha256sum report
// another hash for one path; changeAfterHash() rewrites a file's content (keeping its time)
// right after sha256sum read it, so a later pull gets other bytes.
//
// Log: calls() returns every call in order with its arguments and the fake's process id.

#include "platform/FileManager.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <vector>

namespace kelvarro::testing {

class FakePhone {
public:
    struct Device {
        QString serial;
        QString state = QStringLiteral("device");
        QString usb = QStringLiteral("1-1");
        QString product = QStringLiteral("b0qxxx");
        QString model = QStringLiteral("SM_S908B");
        QString device = QStringLiteral("b0q");
        // getprop keys and values, e.g. "ro.product.manufacturer" → "samsung".
        QMap<QString, QString> properties{
            {QStringLiteral("ro.product.manufacturer"), QStringLiteral("samsung")},
            {QStringLiteral("ro.product.model"), QStringLiteral("SM-S908B")},
            {QStringLiteral("ro.build.version.release"), QStringLiteral("14")},
            {QStringLiteral("ro.build.version.sdk"), QStringLiteral("34")},
        };
    };

    struct Rule {
        enum class Action { respond, lose, hang, append, trickle, unplug };
        Action action = Action::respond;
        QString serial;   // empty: any
        QString verb;     // empty: any
        QString contains; // a text the arguments after the verb must contain
        int times = -1;
        QByteArray standardOutput; // respond, lose
        QByteArray standardError;  // respond, lose
        int status = 0;            // respond, lose
        QByteArray line;           // append, trickle
        int repeat = 1;            // append
        qint64 burst = 65536;      // trickle
        int pauseMs = 20;          // trickle
        qint64 cutAt = -1;         // trickle
    };

    struct Call {
        QStringList arguments;
        qint64 pid = 0;
    };

    FakePhone();
    ~FakePhone();
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    QString home() const { return home_.path(); }
    FileManager fileManager() const { return FileManager(home()); }
    QString adbPath() const;
    // Installs the same fake at another path too (relative to the home folder).
    QString installAt(const QString& relativeToHome) const;
    static bool systemAdbShadowsFake();

    void addDevice(Device device);
    void setDeviceListOutput(QByteArray output);
    // `devices -l` lists the devices added again (a phone plugged in after all).
    void listAddedDevices();

    std::filesystem::path hostPath(const QString& serial, const QByteArray& phonePath) const;
    // Creates the file with its folders; `modifiedAt` in seconds since 1970.
    void addFile(const QString& serial, const QByteArray& phonePath, const QByteArray& content,
                 std::optional<qint64> modifiedAt = std::nullopt);
    void addFolder(const QString& serial, const QByteArray& phonePath);
    // A symbolic link at `phonePath` to `target`, relative to the link's folder.
    void addLink(const QString& serial, const QByteArray& phonePath, const QByteArray& target);
    // Takes every permission from a file or folder: the phone's shell cannot read it.
    void makeUnreadable(const QString& serial, const QByteArray& phonePath);
    bool exists(const QString& serial, const QByteArray& phonePath) const;
    QByteArray content(const QString& serial, const QByteArray& phonePath) const;

    void addRule(Rule rule);
    bool hangs(const QStringList& arguments) const;
    void respond(const QString& verb, const QString& contains, QByteArray standardOutput, int status = 0,
                 QByteArray standardError = {}, int times = -1);
    void hangOn(const QString& verb, const QString& contains = {});
    void failDeletions(int times, QByteArray message = "rm: Read-only file system");
    // The phone is pulled out on the first call whose arguments after the verb contain `contains`.
    void unplugOn(const QString& verb, const QString& contains);
    void unplug(const QString& serial);
    void plugIn(const QString& serial);
    void setLyingHash(const QString& serial, const QByteArray& phonePath, const QString& hash);
    void changeAfterHash(const QString& serial, const QByteArray& phonePath, const QByteArray& newContent);

    std::vector<Call> calls() const;
    // The phone-side command lines of every `shell` call, in order.
    QStringList shellCommands() const;
    void clearCalls();

private:
    QString stateDir() const;
    QString phoneDir(const QString& serial) const;
    void save() const;
    QStringList unpluggedSerials() const;
    void setUnplugged(const QStringList& serials) const;

    QTemporaryDir home_;
    std::vector<Device> devices_;
    std::optional<QByteArray> deviceListOutput_;
    std::vector<Rule> rules_;
    QMap<QString, QMap<QString, QString>> lyingHashes_;
    QMap<QString, QMap<QString, QByteArray>> changes_;
    std::vector<std::filesystem::path> unreadable_;
};

} // namespace kelvarro::testing
