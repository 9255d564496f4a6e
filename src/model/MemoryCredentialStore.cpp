/*
 * Looks secrets up by exact entry name in one hash.
 */
#include "model/MemoryCredentialStore.h"

std::optional<QString> MemoryCredentialStore::read(const QString& entryName) {
    const auto found = secrets_.constFind(entryName);
    // An empty secret still counts as stored; only a missing entry gives none.
    if (found == secrets_.constEnd())
        return std::nullopt;
    return *found;
}

void MemoryCredentialStore::write(const QString& entryName, const QString& secret) {
    secrets_.insert(entryName, secret);
}

void MemoryCredentialStore::remove(const QString& entryName) {
    secrets_.remove(entryName);
}
