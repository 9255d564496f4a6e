/*
 * Answers repeated reads from memory, so that the backend is read at most once per entry name;
 * changes go to both.
 */
#include "client/CachedCredentialStore.h"

CachedCredentialStore::CachedCredentialStore(std::unique_ptr<CredentialStore> backend)
    : backend_(std::move(backend)) {}

std::optional<QString> CachedCredentialStore::read(const QString& entryName) {
    auto found = known_.find(entryName);
    if (found == known_.end())
        found = known_.insert(entryName, backend_->read(entryName));
    return *found;
}

void CachedCredentialStore::write(const QString& entryName, const QString& secret) {
    known_.insert(entryName, secret);
    backend_->write(entryName, secret);
}

void CachedCredentialStore::remove(const QString& entryName) {
    // Stored as known to be absent, so the next read does not ask the backend.
    known_.insert(entryName, std::nullopt);
    backend_->remove(entryName);
}
