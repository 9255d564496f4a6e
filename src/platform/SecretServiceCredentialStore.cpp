#include "platform/SecretServiceCredentialStore.h"

#include "model/BoundedCredentialStore.h"
#include "model/CachedCredentialStore.h"

// GLib names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

using Status = BlockingCredentialBackend::Status;

constexpr const char* entryAttribute = "entry";

const SecretSchema* accessTokenSchema() {
    static const SecretSchema schema{
        .name = "org.yoxa.Vodadereda.AccessToken",
        .flags = SECRET_SCHEMA_NONE,
        .attributes = {{entryAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

// No reply within D-Bus's own time limit: a service that is slow, not one that said no.
bool isTimeOut(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY);
}

// Frees the error a call left. Its message names the bus or the service, never a secret.
Status statusAfter(GError* error, const char* operation) {
    if (!error)
        return Status::Answered;
    qWarning("The Secret Service could not %s an access token: %s", operation, error->message);
    const Status status = isTimeOut(error) ? Status::TimedOut : Status::Unavailable;
    g_error_free(error);
    return status;
}

QByteArray labelFor(const QString& entryName) {
    return QStringLiteral("Yoxa Vodadereda access token (%1)").arg(entryName).toUtf8();
}

} // namespace

BlockingCredentialBackend::Lookup SecretServiceCredentialStore::read(const QString& entryName) {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(accessTokenSchema(), nullptr, &error, entryAttribute,
                                    entryName.toUtf8().constData(), nullptr);
    Lookup found{.status = statusAfter(error, "read")};
    if (secret) {
        found.secret = QString::fromUtf8(secret);
        secret_password_free(secret);
    }
    return found;
}

Status SecretServiceCredentialStore::write(const QString& entryName, const QString& secret) {
    GError* error = nullptr;
    QByteArray utf8Secret = secret.toUtf8();
    const bool stored =
        secret_password_store_sync(accessTokenSchema(), SECRET_COLLECTION_DEFAULT,
                                   labelFor(entryName).constData(), utf8Secret.constData(), nullptr,
                                   &error, entryAttribute, entryName.toUtf8().constData(), nullptr);
    utf8Secret.fill('\0');
    const Status status = statusAfter(error, "store");
    // A dismissed unlock prompt fails without an error, and the token is just as unstored.
    return stored || status != Status::Answered ? status : Status::Unavailable;
}

Status SecretServiceCredentialStore::remove(const QString& entryName) {
    GError* error = nullptr;
    // False without an error only says that there was nothing to remove.
    secret_password_clear_sync(accessTokenSchema(), nullptr, &error, entryAttribute,
                               entryName.toUtf8().constData(), nullptr);
    return statusAfter(error, "remove");
}

std::shared_ptr<CredentialStore> makeProcessCredentialStore() {
    return std::make_shared<CachedCredentialStore>(
        std::make_unique<BoundedCredentialStore>(std::make_unique<SecretServiceCredentialStore>()));
}
