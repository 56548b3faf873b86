/*
 * Builds a pretend Android phone in a temporary home folder: a copied adb script plus a state
 * folder beside it holding the phone's files, properties and small tools. The object and that
 * script share state through files. Setters change the members and then call save(), which writes
 * the whole configuration to phone.json, while the list of unplugged serials has a file of its
 * own. In the other direction, calls() and hangs() read a call log and rule counters that nothing
 * here writes. A device has to be added before files are placed on it, because paths are resolved
 * through its serial.
 */
#include "support/FakePhone.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelvarro::testing {

namespace {

// Relative to the home folder. Both adbPath() and the constructor's installAt() use it, and
// stateDir() is derived from it, so changing it moves the whole state folder too.
const QString kFakeLocation = QStringLiteral("Library/Android/sdk/platform-tools/adb");

// The phone's getprop: one value per file, an empty line for a property that is not set.
const QByteArray kGetprop = "#!/bin/sh\n"
                            "if [ -f \"$FAKE_PHONE_PROPS/$1\" ]; then cat \"$FAKE_PHONE_PROPS/$1\"; fi\n"
                            "echo\n";

// Turns a failed setup step into an exception, so a test stops there instead of running against a
// half-built phone.
void require(bool ok, const QString& what)
{
    if (!ok)
        throw std::runtime_error(("FakePhone: " + what).toStdString());
}

// QSaveFile writes to a temporary file and renames it on commit, so a process reading the path
// meanwhile sees the old content or the new, not a partial file.
void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QSaveFile file(path);
    require(file.open(QIODevice::WriteOnly), QStringLiteral("cannot write ") + path);
    // The result needs no check here: a failed write makes commit() return false.
    file.write(content);
    require(file.commit(), QStringLiteral("cannot write ") + path);
    // Has to follow commit(), since a new file does not exist under its final name before that.
    if (executable)
        require(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner), path);
}

// JSON strings hold Unicode text, so arbitrary bytes would not survive in them. Base64 is plain
// ASCII, which makes the Latin-1 conversion lossless.
QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Passes the size explicitly, so zero bytes inside the data do not cut it short.
std::string bytes(const QByteArray& data)
{
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

// These names go into phone.json as each rule's "action". A value outside the enumerators gives a
// null string.
QString actionName(FakePhone::Rule::Action action)
{
    switch (action) {
    case FakePhone::Rule::Action::respond:
        return QStringLiteral("respond");
    case FakePhone::Rule::Action::lose:
        return QStringLiteral("lose");
    case FakePhone::Rule::Action::hang:
        return QStringLiteral("hang");
    case FakePhone::Rule::Action::append:
        return QStringLiteral("append");
    case FakePhone::Rule::Action::trickle:
        return QStringLiteral("trickle");
    case FakePhone::Rule::Action::unplug:
        return QStringLiteral("unplug");
    }
    return {};
}

} // namespace

// Order matters: installAt() creates the folder that stateDir() sits in, and the tools need the
// bin folder. The closing save() makes phone.json exist even if no setter is ever called.
FakePhone::FakePhone() : home_(QDir::tempPath() + QStringLiteral("/kelvarro-phone-XXXXXX"))
{
    require(home_.isValid(), QStringLiteral("no temporary home"));
    installAt(kFakeLocation);
    require(QDir().mkpath(stateDir() + QStringLiteral("/bin")), QStringLiteral("no state folder"));
    // The link points at the fake adb script, so calling sha256sum runs that same script under
    // another name.
    require(QFile::link(adbPath(), stateDir() + QStringLiteral("/bin/sha256sum")), QStringLiteral("sha256sum"));
    // A phone's own shell, find and stat, with their exit statuses and messages.
    require(QFile::link(QStringLiteral(KELVARRO_MKSH), stateDir() + QStringLiteral("/bin/sh")), QStringLiteral("sh"));
    for (const QString& tool : {QStringLiteral("find"), QStringLiteral("stat")})
        require(QFile::link(QStringLiteral(KELVARRO_TOYBOX), stateDir() + QStringLiteral("/bin/") + tool), tool);
    writeFile(stateDir() + QStringLiteral("/bin/getprop"), kGetprop, true);
    save();
}

// Phone files may have names that are not UTF-8, which Qt cannot remove.
FakePhone::~FakePhone()
{
    // Access is restored first because remove_all() cannot empty a folder it may not read. The
    // error code overloads keep failures from throwing out of the destructor.
    std::error_code ignored;
    for (const std::filesystem::path& path : unreadable_)
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(home()).toStdString()), ignored);
}

QString FakePhone::adbPath() const
{
    return home() + QLatin1Char('/') + kFakeLocation;
}

// QFile::copy() does not overwrite, so installing twice at the same place throws. Only the script
// is copied; no second state folder is made beside it.
QString FakePhone::installAt(const QString& relativeToHome) const
{
    const QString target = home() + QLatin1Char('/') + relativeToHome;
    require(QDir().mkpath(QFileInfo(target).path()), target);
    require(QFile::copy(QStringLiteral(KELVARRO_FAKE_ADB_SCRIPT), target), target);
    require(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner), target);
    return target;
}

bool FakePhone::systemAdbShadowsFake()
{
    const FileManager files;
    return files.isExecutableFile(QStringLiteral("/opt/homebrew/bin/adb")) ||
           files.isExecutableFile(QStringLiteral("/usr/local/bin/adb"));
}

// With the location above this is Library/Android/sdk/platform-tools/fake-phone under the home
// folder.
QString FakePhone::stateDir() const
{
    return QFileInfo(adbPath()).path() + QStringLiteral("/fake-phone");
}

// Folders are named by position in devices_, not by serial: the second device added gets phones/1.
// save() writes the same name into the device's "dir", so the two must stay in step, and devices
// must not be reordered or removed once files exist. With equal serials the first match wins, so
// serials have to be unique.
QString FakePhone::phoneDir(const QString& serial) const
{
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].serial == serial)
            return stateDir() + QStringLiteral("/phones/%1").arg(i);
    }
    throw std::runtime_error("FakePhone: unknown serial " + serial.toStdString());
}

void FakePhone::addDevice(Device device)
{
    // Must come before phoneDir(), which looks the serial up in devices_ and throws if it is not
    // there.
    devices_.push_back(std::move(device));
    require(QDir().mkpath(phoneDir(devices_.back().serial)), QStringLiteral("phone folder"));
    save();
}

// Even an empty output counts as set, because save() tests whether there is a value, not whether
// it has content.
void FakePhone::setDeviceListOutput(QByteArray output)
{
    deviceListOutput_ = std::move(output);
    save();
}

void FakePhone::listAddedDevices()
{
    // Without a value, save() leaves "devicesOutput" out of phone.json.
    deviceListOutput_.reset();
    save();
}

std::filesystem::path FakePhone::hostPath(const QString& serial, const QByteArray& phonePath) const
{
    // Requiring the slash keeps lookalikes out: /sdcard and /sdcard/a pass, /sdcard2 does not.
    const auto below = [&phonePath](const QByteArray& root) {
        return phonePath == root || phonePath.startsWith(root + '/');
    };
    require(below("/sdcard") || below("/storage"), QStringLiteral("phone paths lie below /sdcard or /storage"));
    // Joined as bytes, which keeps names that are not UTF-8 intact. The path operator / would not
    // do, as an absolute right side replaces the left one. For the first device, /sdcard/a becomes
    // phones/0/sdcard/a in the state folder.
    return std::filesystem::path(bytes(QFile::encodeName(phoneDir(serial)) + phonePath));
}

// Creates missing parent folders and replaces an existing file. Without modifiedAt the file keeps
// the time of writing.
void FakePhone::addFile(const QString& serial, const QByteArray& phonePath, const QByteArray& content,
                        std::optional<qint64> modifiedAt)
{
    const std::filesystem::path path = hostPath(serial, phonePath);
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner block closes the stream before the time is set; a later flush would move the
        // modification time again.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(content.constData(), content.size());
        require(bool(file), QStringLiteral("cannot write a phone file"));
    }
    if (modifiedAt) {
        // Access and modification time both get this value, in whole seconds since the epoch.
        const timespec times[2] = {{*modifiedAt, 0}, {*modifiedAt, 0}};
        require(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, QStringLiteral("cannot set a time"));
    }
}

void FakePhone::addFolder(const QString& serial, const QByteArray& phonePath)
{
    std::filesystem::create_directories(hostPath(serial, phonePath));
}

// The target is stored as given, without hostPath(): a relative one resolves inside the phone's
// folder, an absolute one from the root of the host. It need not exist.
void FakePhone::addLink(const QString& serial, const QByteArray& phonePath, const QByteArray& target)
{
    const std::filesystem::path path = hostPath(serial, phonePath);
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(std::filesystem::path(bytes(target)), path);
}

void FakePhone::makeUnreadable(const QString& serial, const QByteArray& phonePath)
{
    const std::filesystem::path path = hostPath(serial, phonePath);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    // Remembered so that the destructor can restore access before deleting.
    unreadable_.push_back(path);
}

bool FakePhone::exists(const QString& serial, const QByteArray& phonePath) const
{
    std::error_code error;
    // symlink_status() does not follow a final link, so a dangling link still exists. A path that
    // cannot be examined, such as one inside an unreadable folder, gives false.
    return std::filesystem::exists(std::filesystem::symlink_status(hostPath(serial, phonePath), error));
}

// A missing or unreadable file gives an empty result, just like an empty file; exists() tells a
// missing one apart.
QByteArray FakePhone::content(const QString& serial, const QByteArray& phonePath) const
{
    std::ifstream file(hostPath(serial, phonePath), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Rules are tried in the order they were added, and their position is also their key in
// counters.json, so inserting or removing one would assign the counts to the wrong rules.
void FakePhone::addRule(Rule rule)
{
    rules_.push_back(std::move(rule));
    save();
}

// Predicts whether an adb call with these arguments would hang. For -s A1 shell rm x, the serial
// is A1, the verb is shell and the text is "rm x". Without -s the serial stays empty, so a rule
// that names a serial cannot match.
bool FakePhone::hangs(const QStringList& arguments) const
{
    QString serial;
    QStringList rest = arguments;
    if (rest.size() >= 2 && rest[0] == QLatin1String("-s")) {
        serial = rest[1];
        rest = rest.mid(2);
    }
    if (rest.isEmpty())
        return false;
    const QString verb = rest[0];
    const QString text = rest.mid(1).join(QLatin1Char(' '));

    // How often each limited rule fired; the fake replaces the file whole, so it reads complete.
    QFile countersFile(stateDir() + QStringLiteral("/counters.json"));
    const QJsonObject used = countersFile.open(QIODevice::ReadOnly)
                                 ? QJsonDocument::fromJson(countersFile.readAll()).object()
                                 : QJsonObject();

    for (std::size_t index = 0; index < rules_.size(); ++index) {
        const Rule& rule = rules_[index];
        if ((!rule.verb.isEmpty() && rule.verb != verb) || (!rule.serial.isEmpty() && rule.serial != serial) ||
            !text.contains(rule.contains))
            continue;
        // A negative limit means unlimited. With times 1 and a count of 1 for rule 0, that rule is
        // spent and the search goes on to rule 1.
        if (rule.times >= 0 && used.value(QString::number(index)).toInt() >= rule.times)
            continue;
        // The first usable match decides, so an earlier rule with another action hides a later
        // hang.
        return rule.action == Rule::Action::hang;
    }
    return false;
}

void FakePhone::respond(const QString& verb, const QString& contains, QByteArray standardOutput, int status,
                        QByteArray standardError, int times)
{
    Rule rule;
    rule.verb = verb;
    rule.contains = contains;
    rule.standardOutput = std::move(standardOutput);
    rule.standardError = std::move(standardError);
    rule.status = status;
    rule.times = times;
    addRule(std::move(rule));
}

void FakePhone::hangOn(const QString& verb, const QString& contains)
{
    Rule rule;
    rule.action = Rule::Action::hang;
    rule.verb = verb;
    rule.contains = contains;
    addRule(std::move(rule));
}

// Matches by text, so it affects only deletions issued in exactly this form. They get status 1, no
// standard output and the message as standard error.
void FakePhone::failDeletions(int times, QByteArray message)
{
    respond(QStringLiteral("shell"), QStringLiteral("rm -f -- "), {}, 1, std::move(message), times);
}

void FakePhone::unplugOn(const QString& verb, const QString& contains)
{
    Rule rule;
    rule.action = Rule::Action::unplug;
    rule.verb = verb;
    rule.contains = contains;
    // Limited to one use, so that after plugIn() the same call is not caught by this rule again.
    rule.times = 1;
    addRule(std::move(rule));
}

// Read from the file each time instead of being kept in a member. No file means that nothing has
// been unplugged yet.
QStringList FakePhone::unpluggedSerials() const
{
    QFile file(stateDir() + QStringLiteral("/unplugged.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList serials;
    for (const QJsonValue& serial : QJsonDocument::fromJson(file.readAll()).array())
        serials.append(serial.toString());
    return serials;
}

void FakePhone::setUnplugged(const QStringList& serials) const
{
    writeFile(stateDir() + QStringLiteral("/unplugged.json"),
              QJsonDocument(QJsonArray::fromStringList(serials)).toJson());
}

void FakePhone::unplug(const QString& serial)
{
    QStringList serials = unpluggedSerials();
    // Avoids listing a serial twice and skips a needless write.
    if (!serials.contains(serial))
        setUnplugged(serials << serial);
}

void FakePhone::plugIn(const QString& serial)
{
    QStringList serials = unpluggedSerials();
    serials.removeAll(serial);
    setUnplugged(serials);
}

void FakePhone::setLyingHash(const QString& serial, const QByteArray& phonePath, const QString& hash)
{
    // The path becomes a JSON key and so has to be text. A second call for the same path replaces
    // the first hash.
    lyingHashes_[serial][QString::fromUtf8(phonePath)] = hash;
    save();
}

void FakePhone::changeAfterHash(const QString& serial, const QByteArray& phonePath, const QByteArray& newContent)
{
    changes_[serial][QString::fromUtf8(phonePath)] = newContent;
    save();
}

// Rewrites the complete configuration on each call, so every setter that changes a member has to
// end with it. It leaves unplugged.json, the counters and the call log alone.
void FakePhone::save() const
{
    QJsonArray devices;
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const Device& d = devices_[i];
        const QString properties = QStringLiteral("props/%1").arg(i);
        // Starting from an empty folder leaves exactly the current properties, one file per key,
        // which is the layout getprop reads.
        QDir(stateDir() + QLatin1Char('/') + properties).removeRecursively();
        require(QDir().mkpath(stateDir() + QLatin1Char('/') + properties), properties);
        for (auto it = d.properties.begin(); it != d.properties.end(); ++it)
            writeFile(stateDir() + QLatin1Char('/') + properties + QLatin1Char('/') + it.key(), it.value().toUtf8());
        devices.append(QJsonObject{{"serial", d.serial},
                                   {"state", d.state},
                                   {"usb", d.usb},
                                   {"product", d.product},
                                   {"model", d.model},
                                   {"device", d.device},
                                   {"props", properties},
                                   {"dir", QStringLiteral("phones/%1").arg(i)}});
    }
    QJsonArray rules;
    for (const Rule& r : rules_) {
        rules.append(QJsonObject{{"action", actionName(r.action)},
                                 {"serial", r.serial},
                                 {"verb", r.verb},
                                 {"contains", r.contains},
                                 {"times", r.times},
                                 {"stdout", base64(r.standardOutput)},
                                 {"stderr", base64(r.standardError)},
                                 {"status", r.status},
                                 {"line", base64(r.line)},
                                 {"repeat", r.repeat},
                                 {"burst", r.burst},
                                 {"pauseMs", r.pauseMs},
                                 {"cutAt", r.cutAt}});
    }
    // Nested by serial, then by phone path; the changes below have the same shape, with their
    // content in base64.
    QJsonObject lies;
    for (auto it = lyingHashes_.begin(); it != lyingHashes_.end(); ++it) {
        QJsonObject paths;
        for (auto p = it.value().begin(); p != it.value().end(); ++p)
            paths[p.key()] = p.value();
        lies[it.key()] = paths;
    }
    QJsonObject changes;
    for (auto it = changes_.begin(); it != changes_.end(); ++it) {
        QJsonObject paths;
        for (auto p = it.value().begin(); p != it.value().end(); ++p)
            paths[p.key()] = base64(p.value());
        changes[it.key()] = paths;
    }
    QJsonObject root{{"devices", devices}, {"rules", rules}, {"lyingHashes", lies}, {"changeAfterHash", changes}};
    if (deviceListOutput_)
        root["devicesOutput"] = base64(*deviceListOutput_);

    // Written last, when the property folders it refers to are already in place.
    writeFile(stateDir() + QStringLiteral("/phone.json"), QJsonDocument(root).toJson());
}

// The log holds one JSON object per line. A missing log, as after clearCalls(), means no calls. A
// line that does not parse still yields a call, with pid 0 and no arguments.
std::vector<FakePhone::Call> FakePhone::calls() const
{
    std::vector<Call> result;
    QFile log(stateDir() + QStringLiteral("/calls.jsonl"));
    if (!log.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : log.readAll().split('\n')) {
        // The newline that ends the last entry leaves an empty piece after the split.
        if (line.isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        Call call;
        call.pid = entry.value("pid").toInteger();
        for (const QJsonValue& argument : entry.value("args").toArray())
            call.arguments.append(argument.toString());
        result.push_back(std::move(call));
    }
    return result;
}

QStringList FakePhone::shellCommands() const
{
    QStringList commands;
    for (const Call& call : calls()) {
        const QStringList& a = call.arguments;
        // The arguments -s A1 shell ls -l give "ls -l". Calls without a serial, or a shell without
        // a command, are left out.
        if (a.size() >= 4 && a[0] == QLatin1String("-s") && a[2] == QLatin1String("shell"))
            commands.append(a.mid(3).join(QLatin1Char(' ')));
    }
    return commands;
}

// Only the log goes; counters.json stays, so rules with a limit do not start over.
void FakePhone::clearCalls()
{
    QFile::remove(stateDir() + QStringLiteral("/calls.jsonl"));
}

} // namespace kelvarro::testing
