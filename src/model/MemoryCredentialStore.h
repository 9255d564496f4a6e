#pragma once

#include "model/CredentialStore.h"

#include <QHash>

// Keeps secrets for this run only: the store of the tests, and what remains where the platform
// offers no protected store.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<QString> read(const QString& entryName) override;
    void write(const QString& entryName, const QString& secret) override;
    void remove(const QString& entryName) override;

private:
    QHash<QString, QString> secrets_;
};
