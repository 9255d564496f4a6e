#pragma once

#include <QString>
#include <optional>

// A credential service whose calls block until it answers, which may take long or never happen.
// It is not a CredentialStore on purpose: only a BoundedCredentialStore calls it, from a worker
// thread of its own, so that the window never waits on it.
class BlockingCredentialBackend {
public:
    // Unavailable: the service said it cannot answer (no bus, no service, locked, refused); the
    // caller then stops asking it for the rest of the run. TimedOut: it gave no answer in time,
    // which says nothing about the next call.
    enum class Status { Answered, TimedOut, Unavailable };

    struct Lookup {
        Status status = Status::Answered;
        std::optional<QString> secret;
    };

    virtual ~BlockingCredentialBackend() = default;

    virtual Lookup read(const QString& entryName) = 0;
    virtual Status write(const QString& entryName, const QString& secret) = 0;
    virtual Status remove(const QString& entryName) = 0;
};
