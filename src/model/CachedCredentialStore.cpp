/*
 * Keeps one map entry per name, filled by its first read or by a write or remove, while a set of
 * the names whose read timed out decides which late answers may still replace an entry.
 */
#include "model/CachedCredentialStore.h"

CachedCredentialStore::CachedCredentialStore(std::unique_ptr<LateAnsweringCredentialStore> backend)
    : backend_(std::move(backend)) {}

std::optional<QString> CachedCredentialStore::read(const QString& entryName) {
    adoptLateAnswers();
    auto found = known_.find(entryName);
    if (found == known_.end()) {
        const auto lookup = backend_->read(entryName);
        if (lookup.timedOut)
            awaitingLateAnswer_.insert(entryName);
        found = known_.insert(entryName, lookup.secret);
    }
    return *found;
}

void CachedCredentialStore::write(const QString& entryName, const QString& secret) {
    awaitingLateAnswer_.remove(entryName);
    known_.insert(entryName, secret);
    backend_->write(entryName, secret);
}

void CachedCredentialStore::remove(const QString& entryName) {
    awaitingLateAnswer_.remove(entryName);
    known_.insert(entryName, std::nullopt);
    backend_->remove(entryName);
}

void CachedCredentialStore::adoptLateAnswers() {
    const auto answers = backend_->takeLateAnswers();
    for (const auto& late : answers) {
        // True only for a name still waiting: once write() has cleared it, a late answer is
        // dropped and the written secret stays.
        if (awaitingLateAnswer_.remove(late.entryName))
            known_.insert(late.entryName, late.secret);
    }
}
