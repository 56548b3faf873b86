// kelvarro-bench authorize google|youtube|flickr: the real browser authorizations with the real
// vault, for end-to-end checks against provider stand-ins.

#include "Commands.h"

#include "BenchSession.h"

#include "platform/CancellationError.h"
#include "platform/FileManager.h"
#include "platform/FileSystemError.h"
#include "platform/Shutdown.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace kelvarro::bench {
namespace {

// readClientFile expands a leading tilde against this folder through FileManager, so a run can
// work with a home folder other than the user's own.
const OptionSpec kHome{"home", "DIR", true, false, "home folder; a leading ~ in --client-file means it"};
// contextFor appends /defaults.ini to this folder, the same path BenchSession uses, so a flag
// recorded here is seen by later phone commands given the same --support.
const OptionSpec kSupport{"support", "DIR", true, false, "application-support folder: user defaults"};
// Without it the clients get default-constructed hosts. The YouTube command does not list it, so
// parseOptions refuses it there as an unknown option.
const OptionSpec kProviderBase{"provider-base", "URL", false, false,
                               "scheme, host and port that replace those of every provider address"};
const OptionSpec kBrowser{"browser", "CMD", false, false,
                          "opens the authorization address by running CMD with it as its one argument"};
// Not marked as required, because its absence is legal: parseOptions lets it pass and flickrSecret
// then turns to the environment. A lone dash gets through as a value because the parser takes
// whatever follows the option name.
const OptionSpec kAPISecret{"api-secret", "SECRET", false, false,
                            "the Flickr API secret; - reads it from standard input; without the option it comes "
                            "from KELVARRO_FLICKR_API_SECRET"};
const char* const kSecretVariable = "KELVARRO_FLICKR_API_SECRET";

// What one authorization needs, kept alive together. The environment only borrows the browser
// opener through a raw pointer, so the context has to outlive each client built from its
// environment.
struct AuthorizeContext {
    std::unique_ptr<UrlOpener> browser;
    std::unique_ptr<SettingsUserDefaults> defaults;
    ServiceClientEnvironment environment;
};

AuthorizeContext contextFor(const ParsedOptions& options)
{
    AuthorizeContext context;
    if (options.has(kBrowser.name)) {
        context.browser = std::make_unique<CommandUrlOpener>(options.value(kBrowser.name));
        // Returning the context by value keeps this pointer valid: moving a unique_ptr hands over
        // ownership but leaves the object at its address. Without --browser the environment keeps
        // its own default opener.
        context.environment.urlOpener = context.browser.get();
    }
    context.defaults = std::make_unique<SettingsUserDefaults>(options.value(kSupport.name) + "/defaults.ini");
    return context;
}

// Runs the authorization, which SIGINT and SIGTERM end (the wait for the browser as well as the
// requests); on success records the user default the store would, then prints the RESULT line.
int authorizeAndPrint(const ParsedOptions& options, const QString& flag,
                      const std::function<void(AuthorizeContext&, std::stop_token)>& authorize)
{
    // The context is built inside the try block, so a failure while opening the user defaults also
    // ends in a RESULT line.
    try {
        AuthorizeContext context = contextFor(options);
        authorize(context, shutdownToken());
        // Reached only when authorize returned without throwing, so a failed or cancelled attempt
        // leaves an earlier value of the flag as it was.
        context.defaults->setBool(flag, true);
        BenchSession::printResult({{"authorized", true}});
        return 0;
    } catch (const std::exception& error) {
        // A wait the signal ended fails as the listener's callback error; it was a cancel.
        if (shutdownToken().stop_requested())
            BenchSession::printResult(BenchSession::errorResult(CancellationError()));
        else
            BenchSession::printResult(BenchSession::errorResult(error));
        // Cancelled and failed runs share status 1; runCommandLine keeps 2 for usage errors.
        return 1;
    }
}

// Runs within the authorize callback, so what it throws is caught in authorizeAndPrint and printed
// as the error result.
QByteArray readClientFile(const ParsedOptions& options)
{
    const QString path = FileManager(options.value(kHome.name)).expandingTilde(options.value("client-file"));
    QFile file(path);
    // The message carries the expanded path, which shows where a leading tilde led.
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(EACCES, QStringLiteral("Could not open ") + path);
    return file.readAll();
}

// The secret as --api-secret VALUE gives it, read from standard input for "--api-secret -", or
// else from the environment. The last two keep it off the command line, which every local user
// can read in /proc.
QString flickrSecret(const ParsedOptions& options)
{
    // The option wins over the environment variable by being present, not by having text: an empty
    // value given on the command line is returned as it is.
    if (options.has(kAPISecret.name)) {
        const QString value = options.value(kAPISecret.name);
        if (value != QLatin1String("-"))
            return value;
        // readAll collects input up to its end, so someone typing the secret has to close the
        // input and not just press Enter. QFile leaves a handle it was given open, so stdin
        // survives this object.
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            throw FileSystemError(EBADF, QStringLiteral("Could not read the Flickr API secret from standard input"));
        // The client trims the line break that usually ends it.
        return QString::fromUtf8(input.readAll());
    }
    // Tells an unset variable from an empty one; only the unset one throws. Parsing has succeeded
    // by then, so the hint appears as an error result with status 1 and not as a usage error.
    if (!qEnvironmentVariableIsSet(kSecretVariable))
        throw std::invalid_argument("Give the Flickr API secret with --api-secret SECRET, on standard input with "
                                    "--api-secret -, or in KELVARRO_FLICKR_API_SECRET");
    return qEnvironmentVariable(kSecretVariable);
}

GooglePhotosHosts googleHosts(const ParsedOptions& options)
{
    return options.has(kProviderBase.name) ? GooglePhotosHosts::allAt(options.value(kProviderBase.name))
                                           : GooglePhotosHosts();
}

} // namespace

// The returned command only describes the work; runCommandLine calls run later with the parsed
// values. The inner lambda may capture options by reference because authorizeAndPrint calls it
// before returning.
Command authorizeGoogleCommand()
{
    Command command;
    command.name = QStringLiteral("authorize google");
    command.summary = QStringLiteral("Imports a Google desktop OAuth client file and authorizes Google Photos.");
    // The name client-file has to match the text readClientFile looks up, since value() answers an
    // unknown name with empty text and no error.
    command.options = {kHome,
                       kSupport,
                       {"client-file", "FILE", true, false, "the Google desktop OAuth client file"},
                       kProviderBase,
                       kBrowser};
    command.run = [](const ParsedOptions& options) {
        return authorizeAndPrint(
            options, QStringLiteral("authorized.googlePhotos"), [&](AuthorizeContext& context, std::stop_token stop) {
                // Read before the client is created, so an unreadable file ends the attempt before
                // any authorization begins.
                const QByteArray clientFile = readClientFile(options);
                GooglePhotosClient(context.environment, googleHosts(options)).importAndAuthorize(clientFile, stop);
            });
    };
    return command;
}

// Takes neither a client file nor a provider base: the client is built with its default hosts and
// relies on the earlier import.
Command authorizeYouTubeCommand()
{
    Command command;
    command.name = QStringLiteral("authorize youtube");
    command.summary = QStringLiteral("Authorizes YouTube uploads with the Google client file imported before.");
    command.options = {kHome, kSupport, kBrowser};
    command.run = [](const ParsedOptions& options) {
        return authorizeAndPrint(options, QStringLiteral("authorized.youtube"),
                                 [](AuthorizeContext& context, std::stop_token stop) {
                                     GooglePhotosClient(context.environment).authorizeYouTube(stop);
                                 });
    };
    return command;
}

Command authorizeFlickrCommand()
{
    Command command;
    command.name = QStringLiteral("authorize flickr");
    command.summary = QStringLiteral("Stores a Flickr API key and secret and authorizes Flickr.");
    command.options = {kHome,      kSupport,      {"api-key", "KEY", true, false, "the Flickr API key"},
                       kAPISecret, kProviderBase, kBrowser};
    command.run = [](const ParsedOptions& options) {
        return authorizeAndPrint(
            options, QStringLiteral("authorized.flickr"), [&](AuthorizeContext& context, std::stop_token stop) {
                const FlickrHosts hosts = options.has(kProviderBase.name)
                                              ? FlickrHosts::allAt(options.value(kProviderBase.name))
                                              : FlickrHosts();
                // flickrSecret runs while the arguments are evaluated, so a missing secret throws
                // before configureAndAuthorize is entered. The temporary client lives until that
                // call has returned.
                FlickrClient(context.environment, hosts)
                    .configureAndAuthorize(options.value("api-key"), flickrSecret(options), stop);
            });
    };
    return command;
}

} // namespace kelvarro::bench
