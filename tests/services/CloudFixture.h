#pragma once

#include "services/FlickrClient.h"
#include "services/GooglePhotosClient.h"
#include "storage/CredentialVault.h"
#include "support/FakeProviders.h"
#include "support/MemoryKeychain.h"
#include "support/PlayingBrowser.h"
#include "support/QtPrinters.h"
#include "support/RecordingSleeper.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace kelvarro {

// The error of type `Error` that `operation` throws; none when it throws nothing.
template <typename Error, typename Operation>
std::optional<Error> thrown(Operation&& operation)
{
    try {
        operation();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// Its user-facing message, or a text that names the absence.
template <typename Error, typename Operation>
QString messageOf(Operation&& operation)
{
    const std::optional<Error> error = thrown<Error>(std::forward<Operation>(operation));
    return error ? error->message() : QStringLiteral("(nothing thrown)");
}

// What a file holds now, as its verified original: an upload of it counts.
inline OriginalContent verifiedOf(const QString& path)
{
    QFile file(path);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return {QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()), content.size()};
}

// The cloud clients against the fake providers, with a vault in memory, the playing browser, a
// fixed clock that pauses move on, and a temporary folder of their own.
class CloudTest : public ::testing::Test {
protected:
    static inline const QString kService = QStringLiteral("org.quorvel.kelvarro.test");

    ServiceClientEnvironment environment()
    {
        ServiceClientEnvironment environment;
        environment.vault = &vault;
        environment.urlOpener = &browser;
        environment.clock = &clock;
        environment.sleeper = &sleeper;
        return environment;
    }
    std::unique_ptr<GooglePhotosClient> makeGoogle()
    {
        return std::make_unique<GooglePhotosClient>(environment(), GooglePhotosHosts::allAt(providers.baseURL()));
    }
    std::unique_ptr<FlickrClient> makeFlickr()
    {
        return std::make_unique<FlickrClient>(environment(), FlickrHosts::allAt(providers.baseURL()));
    }
    std::optional<QByteArray> stored(const QString& key) { return keychainItem(key); }

    // Stores a Google client file and a grant directly, as an earlier run would have.
    void storeGoogleGrant(const char* key, const GoogleToken& token, bool withClientFile = true)
    {
        if (withClientFile)
            vault.save(providers.googleClientFile(), GooglePhotosClient::credentialsKey);
        vault.save(token.encoded(), key);
    }

    MemoryKeychain keychain;
    KelvarroCredentialVault vault{keychain, kService};
    testing::FakeProviders providers;
    testing::PlayingBrowser browser;
    FixedClock clock{QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone::utc())};
    testing::RecordingSleeper sleeper{clock};
    QTemporaryDir temporary;

private:
    std::optional<QByteArray> keychainItem(const QString& key)
    {
        // A fresh vault reads the keychain item again, so this sees what was really written.
        KelvarroCredentialVault reader(keychain, kService);
        return reader.load(key);
    }
};

} // namespace kelvarro
