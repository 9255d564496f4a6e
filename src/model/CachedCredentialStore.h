#pragma once

#include "model/CredentialStore.h"
#include "model/LateAnsweringCredentialStore.h"

#include <QHash>
#include <QSet>
#include <memory>

// Answers reads from memory, so that the requests which read the token every time cost nothing.
// The copy always equals what was stored through it: each name is asked of the backend at most
// once, and its answer, present or absent, is kept. A read that timed out counts as absent until
// its late answer comes; that answer is taken unless the name was written or removed meanwhile,
// which is newer. Writes and removes change the copy before they go on, so they hold for this run
// even when the backend drops them. One instance serves every window of the process, on the main
// thread.
class CachedCredentialStore : public CredentialStore {
public:
    explicit CachedCredentialStore(std::unique_ptr<LateAnsweringCredentialStore> backend);

    std::optional<QString> read(const QString& entryName) override;
    void write(const QString& entryName, const QString& secret) override;
    void remove(const QString& entryName) override;

private:
    void adoptLateAnswers();

    std::unique_ptr<LateAnsweringCredentialStore> backend_;
    QHash<QString, std::optional<QString>> known_;
    QSet<QString> awaitingLateAnswer_;
};
