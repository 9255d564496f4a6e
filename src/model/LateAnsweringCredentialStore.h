#pragma once

#include <QList>
#include <QString>
#include <optional>

// A credential store that stops waiting for a slow read and hands its answer over later, once the
// service gives it. Only a CachedCredentialStore uses it, on the main thread.
class LateAnsweringCredentialStore {
public:
    struct Lookup {
        // The caller stopped waiting: absent for now, the answer comes from takeLateAnswers().
        bool timedOut = false;
        std::optional<QString> secret;
    };

    struct LateAnswer {
        QString entryName;
        std::optional<QString> secret;
    };

    virtual ~LateAnsweringCredentialStore() = default;

    virtual Lookup read(const QString& entryName) = 0;
    // The answers of timed-out reads that came since the last call, oldest first.
    virtual QList<LateAnswer> takeLateAnswers() = 0;
    virtual void write(const QString& entryName, const QString& secret) = 0;
    virtual void remove(const QString& entryName) = 0;
};
