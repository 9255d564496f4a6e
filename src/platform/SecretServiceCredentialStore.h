#pragma once

#include "model/BlockingCredentialBackend.h"
#include "model/CredentialStore.h"

#include <memory>

// The user's keyring, reached through the Secret Service on the session bus. Each entry is an
// item of the default collection found by its entry name; nothing is ever kept in a plain file.
// Its calls block, for close to a minute when the service hangs: it runs only behind a
// BoundedCredentialStore. libsecret's blocking calls iterate a main context of their own, so any
// thread may make them.
class SecretServiceCredentialStore : public BlockingCredentialBackend {
public:
    Lookup read(const QString& entryName) override;
    Status write(const QString& entryName, const QString& secret) override;
    Status remove(const QString& entryName) override;
};

// The one store the process shares among its windows: the keyring behind a bound, read through
// an in-memory copy. Where no keyring answers, tokens live in that copy for this run only.
std::shared_ptr<CredentialStore> makeProcessCredentialStore();
