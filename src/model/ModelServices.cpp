#include "model/ModelServices.h"

#include "platform/AvahiServiceBrowser.h"

#include <QDateTime>

ModelServices ModelServices::standard(std::shared_ptr<CredentialStore> credentials) {
    return {std::move(credentials), [] { return QDateTime::currentMSecsSinceEpoch(); },
            [] { return std::make_unique<AvahiServiceBrowser>(); }};
}
