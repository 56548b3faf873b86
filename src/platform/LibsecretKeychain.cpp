// GLib headers come before Qt's: Qt defines `signals` as a macro, which GIO uses as a field name.
#include <libsecret/secret.h>

#include "platform/LibsecretKeychain.h"

#include <memory>

namespace kelvarro {
namespace {

// The schema is static, so the pointer handed to libsecret stays valid between calls. With no
// flags set, the schema name takes part in matching, so an item with the same attributes under
// another schema is not found. The entry with the null name ends the attribute list.
const SecretSchema* schema()
{
    static const SecretSchema genericPassword = {
        LibsecretKeychain::schemaName,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &genericPassword;
}

// unique_ptr calls its deleter only for a non-null pointer, so a call that set no error frees
// nothing.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Releases the reference held on each item as well as the list cells.
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// The GError's own text plus its domain and code, so a report can be traced to its source.
QString describe(const GError* error)
{
    return QStringLiteral("%1 [%2 %3]")
        .arg(QString::fromUtf8(error->message), QString::fromUtf8(g_quark_to_string(error->domain)))
        .arg(error->code);
}

// Needs a non-null error. Error codes are numbered separately within each domain, so the domain is
// compared before the code. A locked keyring and an unreachable service get codes of their own;
// the rest become the general failure, with the details left in the description.
KeychainStatus statusFor(const GError* error)
{
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return KeychainStatus::failure(KeychainStatus::interactionNotAllowedCode, describe(error));
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_DISCONNECTED))
        return KeychainStatus::failure(KeychainStatus::notAvailableCode, describe(error));
    return KeychainStatus::failure(KeychainStatus::failureCode, describe(error));
}

// The status of a call that failed, from its error when libsecret gave one.
KeychainStatus failed(const GError* error, const char* what)
{
    return error ? statusFor(error) : KeychainStatus::failure(KeychainStatus::failureCode, QString::fromUtf8(what));
}

struct ServiceResult {
    ServicePtr service;
    KeychainStatus status;
};

// Opening the session here prepares the connection for passing secrets. Each failure at this stage
// is reported as notAvailable, whatever its domain, so statusFor is not used.
ServiceResult connect()
{
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    // The C call needs a raw out-pointer; wrapping it at once frees the error on each return path.
    ErrorPtr error(raw);
    if (!service) {
        const QString text = error ? describe(error.get()) : QStringLiteral("The secret service could not be reached.");
        return {nullptr, KeychainStatus::failure(KeychainStatus::notAvailableCode, text)};
    }
    return {std::move(service), KeychainStatus::success()};
}

AttributesPtr attributes(const QByteArray& service, const QByteArray& account)
{
    // The table borrows the strings; both byte arrays outlive every call that uses it.
    AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
    // The casts only satisfy the table's signature. It was created without destroy functions, so
    // it does not free these strings.
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.constData()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.constData()));
    return table;
}

ValuePtr binaryValue(const QByteArray& data)
{
    // The length is passed explicitly, so data containing zero bytes is stored whole.
    return ValuePtr(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
}

// One open connection and the item matching service + account, if any.
struct Lookup {
    // Declared before the items so that it is destroyed after them.
    ServicePtr service;
    ItemListPtr items; // at most one item
    KeychainStatus status;

    // Borrowed from `items`, so the pointer is good only while this Lookup lives.
    SecretItem* item() const { return items ? static_cast<SecretItem*>(items->data) : nullptr; }
};

// The shared first step of copy, update and add. Items are returned only with a success status; on
// later failures the connection still comes back, and add relies on that.
Lookup find(const QString& service, const QString& account, bool loadSecret)
{
    ServiceResult connection = connect();
    if (!connection.status.isSuccess())
        return {nullptr, nullptr, connection.status};

    // Named variables, because the query table points into their buffers until the search has
    // returned.
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    const AttributesPtr query = attributes(serviceText, accountText);
    // Unlocking may prompt the user. Secrets are loaded only on request, since update and add need
    // just the item's presence. Without the flag for all matches, the search returns at most one.
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK |
                                                      (loadSecret ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    GError* raw = nullptr;
    ItemListPtr items(
        secret_service_search_sync(connection.service.get(), schema(), query.get(), flags, nullptr, &raw));
    ErrorPtr error(raw);
    // A null list can mean either a failed search or no match, so the error is looked at first.
    // Otherwise a failure would read as "not found" and add would go on to store.
    if (error)
        return {std::move(connection.service), nullptr, statusFor(error.get())};
    if (!items)
        return {std::move(connection.service), nullptr, KeychainStatus::itemNotFound()};
    // An item can come back still locked although unlocking was requested, for instance when the
    // prompt was dismissed.
    if (secret_item_get_locked(static_cast<SecretItem*>(items->data))) {
        return {std::move(connection.service), nullptr,
                KeychainStatus::failure(KeychainStatus::interactionNotAllowedCode,
                                        QStringLiteral("The keyring holding the item is locked."))};
    }
    return {std::move(connection.service), std::move(items), KeychainStatus::success()};
}

} // namespace

Keychain& Keychain::standard()
{
    // Created on the first call, with initialisation that C++ makes thread-safe, and shared by all
    // callers, who do not own it.
    static LibsecretKeychain keychain;
    return keychain;
}

Keychain::CopyResult LibsecretKeychain::copy(const QString& service, const QString& account)
{
    // The secret has to be loaded by the search, because the getter below returns null for one
    // that was not.
    const Lookup found = find(service, account, true);
    if (!found.status.isSuccess())
        return {found.status, {}};
    const ValuePtr value(secret_item_get_secret(found.item()));
    if (!value)
        return {failed(nullptr, "The item's secret could not be read."), {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The bytes belong to `value`, so they are copied before it is released; the length keeps
    // embedded zeros.
    return {KeychainStatus::success(), QByteArray(bytes, static_cast<qsizetype>(length))};
}

KeychainStatus LibsecretKeychain::update(const QString& service, const QString& account, const QByteArray& data)
{
    // The old secret is not loaded because it is only overwritten. A missing item ends here with
    // itemNotFound, so update does not create one.
    const Lookup found = find(service, account, false);
    if (!found.status.isSuccess())
        return found.status;
    const ValuePtr value = binaryValue(data);
    GError* raw = nullptr;
    const bool stored = secret_item_set_secret_sync(found.item(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!stored)
        return failed(error.get(), "The item could not be updated.");
    return KeychainStatus::success();
}

KeychainStatus LibsecretKeychain::add(const QString& service, const QString& account, const QByteArray& data)
{
    // The store call would silently replace a matching item in the same collection, so an
    // existing item is reported first, as the keychain does.
    const Lookup found = find(service, account, false);
    if (found.status.isSuccess())
        return KeychainStatus::duplicateItem();
    // Only a definite "not found" lets the store go on. After a locked keyring or a failed search
    // an item may exist, and storing could replace it.
    if (!found.status.isItemNotFound())
        return found.status;

    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    const AttributesPtr fields = attributes(serviceText, accountText);
    // A display name such as "mail · alice"; look-ups go by the attributes, not by this label.
    const QByteArray label = (service + QStringLiteral(" · ") + account).toUtf8();
    const ValuePtr value = binaryValue(data);
    GError* raw = nullptr;
    // Reuses the connection find opened, which it hands back even when nothing matched.
    const bool stored =
        secret_service_store_sync(found.service.get(), schema(), fields.get(), SECRET_COLLECTION_DEFAULT,
                                  label.constData(), value.get(), nullptr, &raw);
    ErrorPtr error(raw);
    if (!stored)
        return failed(error.get(), "The item could not be added.");
    return KeychainStatus::success();
}

} // namespace kelvarro
