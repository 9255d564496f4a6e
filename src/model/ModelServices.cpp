#include "model/ModelServices.h"

#include <QDateTime>

ModelServices ModelServices::standard(std::shared_ptr<CredentialStore> credentials) {
    return {std::move(credentials), [] { return QDateTime::currentMSecsSinceEpoch(); }};
}
