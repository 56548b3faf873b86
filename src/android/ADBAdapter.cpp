#include "android/ADBAdapter.h"

#include "model/MediaClassifier.h"
#include "platform/CancellationError.h"
#include "platform/FileSystemError.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include <sys/stat.h>

namespace kelvarro {

namespace {

using namespace std::chrono_literals;

constexpr double kDiscoveryTimeLimit = 15;
constexpr double kPropertiesTimeLimit = 15;
constexpr double kListingTimeLimit = 120;
constexpr double kHashTimeLimit = 300;
constexpr double kPullTimeLimit = 3600;
constexpr double kStateTimeLimit = 60;
constexpr double kDeletionTimeLimit = 60;
constexpr int kDeletionAttempts = 5;
constexpr std::chrono::milliseconds kDeletionPauseStep = 350ms;
constexpr qsizetype kOutputTailLength = 500;

const char* const kPropertiesCommand =
    "printf 'manufacturer='; getprop ro.product.manufacturer; printf 'model='; getprop ro.product.model; "
    "printf 'android='; getprop ro.build.version.release; printf 'sdk='; getprop ro.build.version.sdk";

// Blank-separated words, every kind of white space counting as a blank.
QStringList words(const QString& text)
{
    QStringList result;
    QString word;
    for (const QChar c : text) {
        if (c.isSpace()) {
            if (!word.isEmpty())
                result.append(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty())
        result.append(word);
    return result;
}

QStringList nonEmptyLines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The pair of a `key<separator>value` text split at the first separator, when both sides are set.
std::optional<std::pair<QString, QString>> keyValue(const QString& text, QChar separator)
{
    const qsizetype at = text.indexOf(separator);
    if (at <= 0 || at == text.size() - 1)
        return std::nullopt;
    return std::pair{text.left(at), text.mid(at + 1)};
}

QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.section(QLatin1Char('/'), -1);
}

// Phone paths become arguments of phone-side tools; one that does not begin with "/" could be
// read as an option by them, or by adb itself.
void requireAbsolute(const QString& what, const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')))
        throw ADBError::invalidResponse(what + QStringLiteral(" does not begin with \"/\": ") + path);
}

// A command line as a person reads it: what adb was asked, without the options that pick the
// phone; the phone-side command as it was sent, its paths quoted.
QString commandNamed(QStringList arguments)
{
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("-s"))
        arguments.remove(0, 2);
    return arguments.isEmpty() ? QStringLiteral("command") : arguments.join(QLatin1Char(' '));
}

AndroidDeviceSnapshot unusableSnapshot(const QString& serial, const QString& state,
                                       const QMap<QString, QString>& attributes)
{
    AndroidDeviceSnapshot snapshot;
    snapshot.serial = serial;
    snapshot.manufacturer = QStringLiteral("Android");
    snapshot.model = attributes.value(QStringLiteral("model"), QStringLiteral("Unauthorized device"));
    snapshot.product = attributes.value(QStringLiteral("product"));
    snapshot.connection = state;
    snapshot.isAuthorized = false;
    return snapshot;
}

// Sizes as phones print them; a sign is allowed, a negative size is not.
std::optional<qint64> parseSize(const QString& text)
{
    const QStringView digits = text.startsWith(QLatin1Char('+')) ? QStringView(text).mid(1) : QStringView(text);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c < QChar(128); }))
        return std::nullopt;
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok, 10);
    return ok ? std::optional(size) : std::nullopt;
}

// A finite decimal number of seconds since 1970 that a date can hold.
std::optional<QDateTime> parseTime(const QString& text)
{
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    constexpr double kLimit = 9.0e15; // milliseconds of it still fit in 64 bits
    if (!ok || !std::isfinite(seconds) || std::fabs(seconds) > kLimit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000), Qt::UTC);
}

// The path below the listed folder, or none when the line names something outside it: a name
// holding a line break can make the phone print a line of its choosing.
std::optional<QString> relativePathBelow(const QString& prefix, const QString& path)
{
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QString relative = path.mid(prefix.size());
    for (const QString& component : relative.split(QLatin1Char('/'))) {
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return std::nullopt;
    }
    if (relative.isEmpty())
        return std::nullopt;
    return relative;
}

std::optional<RemoteAndroidFile> listedFile(const QString& line, const QString& prefix)
{
    const qsizetype firstBar = line.indexOf(QLatin1Char('|'));
    const qsizetype secondBar = firstBar < 0 ? -1 : line.indexOf(QLatin1Char('|'), firstBar + 1);
    if (secondBar < 0)
        return std::nullopt;
    const std::optional<qint64> size = parseSize(line.left(firstBar));
    const std::optional<QDateTime> modifiedAt = parseTime(line.mid(firstBar + 1, secondBar - firstBar - 1));
    if (!size || !modifiedAt)
        return std::nullopt;
    const QString path = line.mid(secondBar + 1);
    const std::optional<MediaKind> kind = MediaClassifier::kindFor(path);
    const std::optional<QString> relativePath = relativePathBelow(prefix, path);
    if (!kind || !relativePath)
        return std::nullopt;
    return RemoteAndroidFile{QUuid::createUuid(), path, *relativePath, path.section(QLatin1Char('/'), -1), *size,
                             *modifiedAt,         *kind};
}

// The hash of a `HASH  NAME` answer when it has 64 characters and NAME is `path` exactly: an
// answer about another file is no hash of this one.
std::optional<QString> hashNaming(const QString& output, const QString& path)
{
    QStringView rest(output);
    while (!rest.isEmpty() && rest.front().isSpace())
        rest = rest.mid(1);
    const qsizetype hashEnd =
        std::find_if(rest.begin(), rest.end(), [](QChar c) { return c.isSpace(); }) - rest.begin();
    const QStringView hash = rest.left(hashEnd);
    rest = rest.mid(hashEnd);
    const qsizetype nameStart = std::find_if(rest.begin(), rest.end(),
                                             [](QChar c) { return c != QLatin1Char(' ') && c != QLatin1Char('\t'); }) -
                                rest.begin();
    if (hash.size() != 64 || nameStart == 0)
        return std::nullopt;
    rest = rest.mid(nameStart);
    if (rest.endsWith(QLatin1Char('\n')))
        rest.chop(1);
    if (rest != path)
        return std::nullopt;
    return hash.toString();
}

// The order a file browser shows: case ignored, runs of digits by their value. A process without
// a locale ("C") still gets that order rather than plain code-unit order.
QCollator fileNameCollator()
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Stable. Each path's sort key is made once: comparing keys costs a fraction of comparing
// texts, which for a camera folder of many thousand files is most of the listing's own work.
void sortInFileBrowserOrder(std::vector<RemoteAndroidFile>& files)
{
    const QCollator collator = fileNameCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(files.size());
    for (const RemoteAndroidFile& file : files)
        keys.push_back(collator.sortKey(file.path));
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<RemoteAndroidFile> sorted;
    sorted.reserve(files.size());
    for (const std::size_t index : order)
        sorted.push_back(std::move(files[index]));
    files = std::move(sorted);
}

// The folder path the phone's tools name in their messages about it: as given, less a trailing
// slash.
QString folderAsNamed(const QString& folder)
{
    QString named = folder;
    while (named.size() > 1 && named.endsWith(QLatin1Char('/')))
        named.chop(1);
    return named;
}

// A message of the phone's find or stat about `folder` itself or something below it, in the
// forms toybox and GNU print: "find: PATH: REASON" or "find: 'PATH': REASON".
bool isToolMessageWithin(const QString& line, const QString& folder)
{
    QStringView rest(line);
    if (rest.startsWith(QLatin1String("find: ")) || rest.startsWith(QLatin1String("stat: ")))
        rest = rest.mid(6);
    else
        return false;
    if (rest.startsWith(QLatin1Char('\'')))
        rest = rest.mid(1);
    const QString named = folderAsNamed(folder);
    if (named == QLatin1String("/"))
        return rest.startsWith(QLatin1Char('/'));
    if (!rest.startsWith(named))
        return false;
    const QStringView after = rest.mid(named.size());
    return after.startsWith(QLatin1Char('/')) || after.startsWith(QLatin1Char(':')) ||
           after.startsWith(QLatin1Char('\''));
}

// find's one message when its starting folder does not exist.
bool saysFolderIsMissing(const QString& line, const QString& folder)
{
    const QString reason = QStringLiteral(": No such file or directory");
    return line == QStringLiteral("find: '") + folder + QLatin1Char('\'') + reason ||
           line == QStringLiteral("find: ") + folder + reason;
}

// How completely one folder's command listed it, told from the phone's status and error output;
// none when the command failed for another reason (adb, the connection, the phone's state). The
// tools exit with 1 after a message about what they could not read and print everything else.
std::optional<ListedFolder> listingOutcome(const ProcessResult& result, const QString& folder)
{
    if (!result.exitedNormally() || (result.exitCode != 0 && result.exitCode != 1))
        return std::nullopt;
    QStringList messages = nonEmptyLines(result.standardErrorText());
    for (QString& message : messages) {
        if (message.endsWith(QLatin1Char('\r')))
            message.chop(1);
    }
    const auto toolMessage = [&folder](const QString& line) { return isToolMessageWithin(line, folder); };
    if (result.exitCode == 1 && result.standardOutput.isEmpty() && messages.size() == 1 &&
        saysFolderIsMissing(messages.first(), folder))
        return ListedFolder{folder, FolderListing::missing, {}};
    const qsizetype firstToolMessage = std::find_if(messages.begin(), messages.end(), toolMessage) - messages.begin();
    // A success is one even when something else (a warning of the phone's linker) wrote to the
    // error output; a message about something not read still makes the folder incomplete.
    if (result.exitCode == 0) {
        if (firstToolMessage == messages.size())
            return ListedFolder{folder, FolderListing::complete, {}};
        return ListedFolder{folder, FolderListing::incomplete, messages[firstToolMessage]};
    }
    if (messages.isEmpty() || !std::all_of(messages.begin(), messages.end(), toolMessage))
        return std::nullopt;
    return ListedFolder{folder, FolderListing::incomplete, messages.first()};
}

QString finishedText(const QString& name, const ListedFolder& listed, std::size_t added)
{
    switch (listed.listing) {
    case FolderListing::missing:
        return QStringLiteral("Skipped %1: the folder does not exist on the phone").arg(name);
    case FolderListing::incomplete:
        return QStringLiteral(
                   "Finished %1: %2 supported files found; listed incompletely, some of it could not be read")
            .arg(name, QString::number(added));
    case FolderListing::complete:
        break;
    }
    return QStringLiteral("Finished %1: %2 supported files found").arg(name, QString::number(added));
}

} // namespace

QString ListedFolder::note(const QString& deviceName) const
{
    switch (listing) {
    case FolderListing::missing:
        return QStringLiteral("Skipped folder %1 on %2: it does not exist on the phone").arg(path, deviceName);
    case FolderListing::incomplete:
        return QStringLiteral("Folder %1 on %2 was listed incompletely: %3").arg(path, deviceName, phoneMessage);
    case FolderListing::complete:
        break;
    }
    return {};
}

ActivitySeverity ListedFolder::severity() const
{
    return listing == FolderListing::incomplete ? ActivitySeverity::warning : ActivitySeverity::info;
}

// Every folder holding `path` counts: of folders that overlap, one listed completely may still
// not have seen below a link that another one, missing or read in part, was about.
bool AndroidListing::coversCompletely(const QString& path) const
{
    bool covered = false;
    for (const ListedFolder& folder : folders) {
        if (!path.startsWith(folder.path.endsWith(QLatin1Char('/')) ? folder.path : folder.path + QLatin1Char('/')))
            continue;
        if (folder.listing != FolderListing::complete)
            return false;
        covered = true;
    }
    return covered;
}

ADBError::ADBError(Kind kind, QString text) : kind_(kind), text_(std::move(text))
{
    what_ = message().toUtf8();
}

QString ADBError::failureText(const ProcessResult& result)
{
    const QString errorOutput = result.standardErrorText().trimmed();
    if (!errorOutput.isEmpty())
        return errorOutput;
    // Where the error went to standard output (an old phone's shell mixes the two) its last line
    // is the one that says what happened.
    const QString output = result.standardOutputText().trimmed();
    if (!output.isEmpty())
        return output.section(QLatin1Char('\n'), -1).trimmed().right(kOutputTailLength);
    if (result.signal != 0)
        return QStringLiteral("adb was ended by signal %1").arg(result.signal);
    return QStringLiteral("adb exited with status %1").arg(result.exitCode);
}

ADBError ADBError::failed(const ProcessResult& result, const QStringList& arguments)
{
    // The adb client's own lines, before any phone command ran; a phone's tools never print them
    // alone on an otherwise empty output.
    const QString serial = arguments.size() >= 2 && arguments[0] == QLatin1String("-s") ? arguments[1] : QString();
    const QString said = result.standardErrorText().trimmed();
    static const QRegularExpression gone(
        QStringLiteral("^(?:adb: |error: )(?:device '(.*)' not found|no devices/emulators found|no devices found|"
                       "device offline(?: \\([a-z ]+\\))?)$"));
    const QRegularExpressionMatch match = gone.match(said);
    const bool missing =
        match.hasMatch() && result.standardOutput.isEmpty() && (!match.hasCaptured(1) || match.captured(1) == serial);
    return ADBError(missing ? Kind::deviceMissing : Kind::command, failureText(result));
}

bool ADBError::isDeviceMissing(const std::exception& error)
{
    const auto* adb = dynamic_cast<const ADBError*>(&error);
    return adb && adb->kind() == Kind::deviceMissing;
}

QString ADBError::message() const
{
    switch (kind_) {
    case Kind::command:
    case Kind::deviceMissing:
        return QStringLiteral("ADB failed: ") + text_;
    case Kind::timeout:
        return QStringLiteral("ADB timed out while running ") + text_;
    case Kind::invalidResponse:
        return text_;
    }
    return text_;
}

ADBAdapter::ADBAdapter(QString executablePath, Options options)
    : executablePath_(std::move(executablePath)), options_(std::move(options))
{
}

QStringList ADBAdapter::candidatePaths(const QString& homeDirectory)
{
    return {
        QStringLiteral("/opt/homebrew/bin/adb"),
        QStringLiteral("/usr/local/bin/adb"),
        homeDirectory + QStringLiteral("/Library/Android/sdk/platform-tools/adb"),
        QStringLiteral("/Applications/MacDroid.app/Contents/Resources/adb"),
        QStringLiteral("/usr/bin/adb"),
        homeDirectory + QStringLiteral("/Android/Sdk/platform-tools/adb"),
    };
}

std::unique_ptr<ADBAdapter> ADBAdapter::create(const FileManager& fileManager, Options options)
{
    for (const QString& path : candidatePaths(fileManager.homeDirectoryForCurrentUser())) {
        if (fileManager.isExecutableFile(path))
            return std::unique_ptr<ADBAdapter>(new ADBAdapter(path, std::move(options)));
    }
    return nullptr;
}

QString ADBAdapter::quoted(const QString& path)
{
    QString inner = path;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

ProcessResult ADBAdapter::runToEnd(const QStringList& arguments, double timeout, std::stop_token stop)
{
    ProcessRequest request;
    request.program = executablePath_;
    request.arguments = arguments;
    request.timeLimit = std::chrono::milliseconds(std::llround(timeout * 1000));
    // A command asked for after the stop would only start to be ended again.
    if (stop.stop_requested())
        throw CancellationError();
    request.stopToken = std::move(stop);
    ProcessResult result = options_.runProcess(request);
    // Only a shutdown or the caller's stop ends a phone command early: it did not fail, it was stopped.
    if (result.cancelled)
        throw CancellationError();
    if (result.timedOut)
        throw ADBError::timeout(commandNamed(arguments));
    return result;
}

QString ADBAdapter::run(const QStringList& arguments, double timeout, std::stop_token stop)
{
    const ProcessResult result = runToEnd(arguments, timeout, std::move(stop));
    if (!result.succeeded())
        throw ADBError::failed(result, arguments);
    return result.standardOutputText();
}

std::vector<AndroidDeviceSnapshot> ADBAdapter::discover()
{
    const std::lock_guard hold(executor_);
    QStringList lines = nonEmptyLines(run({QStringLiteral("devices"), QStringLiteral("-l")}, kDiscoveryTimeLimit));
    std::vector<AndroidDeviceSnapshot> snapshots;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList tokens = words(lines[i]);
        if (tokens.size() < 2)
            continue;
        const QString& serial = tokens[0];
        const QString& state = tokens[1];
        QMap<QString, QString> attributes;
        for (qsizetype t = 2; t < tokens.size(); ++t) {
            if (const auto pair = keyValue(tokens[t], QLatin1Char(':')))
                attributes.insert(pair->first, pair->second);
        }
        const QString product = attributes.value(QStringLiteral("product"));
        if (product == QLatin1String("occam") && attributes.value(QStringLiteral("model")) == QLatin1String("Nexus_4"))
            continue; // a compatibility endpoint some bridges expose when no such phone exists
        if (state != QLatin1String("device")) {
            snapshots.push_back(unusableSnapshot(serial, state, attributes));
            continue;
        }
        QMap<QString, QString> properties;
        try {
            properties = deviceProperties(serial);
        } catch (const std::exception&) {
            // A phone that does not answer is still reported, described by the list alone.
        }
        AndroidDeviceSnapshot snapshot;
        snapshot.serial = serial;
        snapshot.manufacturer = properties.value(QStringLiteral("manufacturer"), QStringLiteral("Android"));
        QString listedModel = attributes.value(QStringLiteral("model"));
        listedModel.replace(QLatin1Char('_'), QLatin1Char(' '));
        snapshot.model = properties.value(QStringLiteral("model"),
                                          listedModel.isEmpty() ? QStringLiteral("Android device") : listedModel);
        snapshot.product = product;
        snapshot.androidVersion = properties.value(QStringLiteral("android"));
        snapshot.apiLevel = properties.value(QStringLiteral("sdk"));
        const bool usb = std::any_of(tokens.begin(), tokens.end(),
                                     [](const QString& token) { return token.startsWith(QLatin1String("usb:")); });
        snapshot.connection = usb ? QStringLiteral("ADB over USB") : QStringLiteral("ADB over network");
        snapshot.isAuthorized = true;
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

QMap<QString, QString> ADBAdapter::deviceProperties(const QString& serial)
{
    const QString output =
        run({QStringLiteral("-s"), serial, QStringLiteral("shell"), QString::fromLatin1(kPropertiesCommand)},
            kPropertiesTimeLimit);
    QMap<QString, QString> properties;
    for (const QString& line : nonEmptyLines(output)) {
        if (const auto pair = keyValue(line, QLatin1Char('=')))
            properties.insert(pair->first, pair->second);
    }
    return properties;
}

AndroidListing ADBAdapter::scan(const QString& serial, const QStringList& folders, const ProgressFunction& progress,
                                std::stop_token stop)
{
    const std::lock_guard hold(executor_);
    for (const QString& folder : folders)
        requireAbsolute(QStringLiteral("Phone folder"), folder);

    AndroidListing listing;
    qint64 totalSize = 0;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString name = lastComponent(folders[i]);
        if (progress)
            progress(QStringLiteral("Scanning folder %1 of %2: %3").arg(i + 1).arg(folders.size()).arg(name));
        const std::size_t before = listing.files.size();
        listing.folders.push_back(listFolder(serial, folders[i], totalSize, listing.files, stop));
        if (progress)
            progress(finishedText(name, listing.folders.back(), listing.files.size() - before));
    }
    sortInFileBrowserOrder(listing.files);
    return listing;
}

// One `stat` per batch of files rather than per file: a phone starts processes slowly, and a
// camera folder of many thousand files must list well within the time limit. `-H` follows a
// configured folder that is itself a link (/sdcard is one). The tools' error output is kept: it
// tells a missing or partly unreadable folder from a failure.
ListedFolder ADBAdapter::listFolder(const QString& serial, const QString& folder, qint64& totalSize,
                                    std::vector<RemoteAndroidFile>& files, std::stop_token stop)
{
    const QString command =
        QStringLiteral("find -H ") + quoted(folder) + QStringLiteral(" -type f -exec stat -c '%s|%Y|%n' {} +");
    const QStringList arguments{QStringLiteral("-s"), serial, QStringLiteral("shell"), command};
    const ProcessResult result = runToEnd(arguments, kListingTimeLimit, std::move(stop));
    const std::optional<ListedFolder> listed = listingOutcome(result, folder);
    if (!listed)
        throw ADBError::failed(result, arguments);
    if (listed->listing == FolderListing::missing)
        return *listed;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& line : nonEmptyLines(result.standardOutputText())) {
        std::optional<RemoteAndroidFile> file = listedFile(line, prefix);
        // Whoever adds up the sizes of one listing must not overflow; no phone holds that much.
        if (!file || file->size > std::numeric_limits<qint64>::max() - totalSize)
            continue;
        totalSize += file->size;
        files.push_back(std::move(*file));
    }
    return *listed;
}

QString ADBAdapter::sourceSHA256(const QString& serial, const QString& path, std::stop_token stop)
{
    const std::lock_guard hold(executor_);
    requireAbsolute(QStringLiteral("Phone path"), path);
    return hashOf(serial, path, std::move(stop));
}

QString ADBAdapter::hashOf(const QString& serial, const QString& path, std::stop_token stop)
{
    const QString output =
        run({QStringLiteral("-s"), serial, QStringLiteral("shell"), QStringLiteral("sha256sum ") + quoted(path)},
            kHashTimeLimit, std::move(stop));
    const std::optional<QString> hash = hashNaming(output, path);
    if (!hash)
        throw ADBError::invalidResponse(QStringLiteral("The phone did not return a SHA-256 hash for ") + path);
    return hash->toLower();
}

std::optional<RemoteFileState> ADBAdapter::sourceState(const QString& serial, const QString& path, std::stop_token stop)
{
    const std::lock_guard hold(executor_);
    requireAbsolute(QStringLiteral("Phone path"), path);
    return stateOf(serial, path, std::move(stop));
}

std::optional<RemoteFileState> ADBAdapter::stateOf(const QString& serial, const QString& path, std::stop_token stop)
{
    const QString q = quoted(path);
    const QString output = run({QStringLiteral("-s"), serial, QStringLiteral("shell"),
                                QStringLiteral("test ! -e ") + q + QStringLiteral(" || stat -c '%s|%Y' ") + q},
                               kStateTimeLimit, std::move(stop));
    if (output.isEmpty())
        return std::nullopt;
    const QStringList parts = output.chopped(output.endsWith(QLatin1Char('\n')) ? 1 : 0).split(QLatin1Char('|'));
    const std::optional<qint64> size = parts.size() == 2 ? parseSize(parts[0]) : std::nullopt;
    const std::optional<QDateTime> modifiedAt = parts.size() == 2 ? parseTime(parts[1]) : std::nullopt;
    if (!size || !modifiedAt)
        throw ADBError::invalidResponse(QStringLiteral("The phone did not return the size and time of ") + path);
    return RemoteFileState{*size, *modifiedAt};
}

void ADBAdapter::pull(const QString& serial, const QString& remotePath, const QString& localPath, std::stop_token stop)
{
    const std::lock_guard hold(executor_);
    requireAbsolute(QStringLiteral("Phone path"), remotePath);
    createPrivateFolders(QFileInfo(localPath).path());
    run({QStringLiteral("-s"), serial, QStringLiteral("pull"), QStringLiteral("-a"), remotePath, localPath},
        kPullTimeLimit, std::move(stop));
    // The pull keeps the phone's mode; a copy of someone's photo is theirs alone here.
    if (::chmod(QFile::encodeName(localPath).constData(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        throw FileSystemError(error, QStringLiteral("Could not make private ") + localPath);
    }
}

SourceDeletion ADBAdapter::deleteVerifiedSource(const QString& serial, const QString& remotePath,
                                                const VerifiedContent& verified, std::stop_token stop)
{
    const std::lock_guard hold(executor_);
    requireAbsolute(QStringLiteral("Phone path"), remotePath);
    const QString q = quoted(remotePath);
    const QString command = QStringLiteral("rm -f -- ") + q + QStringLiteral(" && test ! -e ") + q;
    for (int attempt = 1;; ++attempt) {
        try {
            // A failed attempt may have removed the file with only its answer lost, and an app may
            // have written a new one at the path since: that one was never backed up.
            if (attempt > 1) {
                const std::optional<RemoteFileState> state = stateOf(serial, remotePath, stop);
                if (!state)
                    return SourceDeletion::deleted;
                if (state->size != verified.size || hashOf(serial, remotePath, stop) != verified.sha256)
                    return SourceDeletion::changed;
            }
            run({QStringLiteral("-s"), serial, QStringLiteral("shell"), command}, kDeletionTimeLimit, stop);
            return SourceDeletion::deleted;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            // A phone that is gone does not come back between the attempts.
            if (attempt >= kDeletionAttempts || ADBError::isDeviceMissing(error))
                throw;
        }
        options_.pause(attempt * kDeletionPauseStep, stop);
    }
}

} // namespace kelvarro
