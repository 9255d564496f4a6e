#pragma once

#include <QString>
#include <optional>

// A protected store of secrets by entry name. Implementations answer quickly or
// not at all: a store that cannot answer reports the entry as absent and never
// blocks the caller for long.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual std::optional<QString> read(const QString& entryName) = 0;
    virtual void write(const QString& entryName, const QString& secret) = 0;
    virtual void remove(const QString& entryName) = 0;
};
