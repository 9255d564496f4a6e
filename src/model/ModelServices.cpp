/*
 * Binds a model to the system clock, Avahi and mpv.
 */
#include "model/ModelServices.h"

#include "platform/AvahiServiceBrowser.h"
#include "platform/MpvPlayer.h"

#include <QDateTime>

ModelServices ModelServices::standard(std::shared_ptr<CredentialStore> credentials) {
    // The values follow the field order; savePanel, the last, stays null.
    return {std::move(credentials), [] { return QDateTime::currentMSecsSinceEpoch(); },
            [] { return std::make_unique<AvahiServiceBrowser>(); },
            [] { return MpvPlayer::create(MpvOutputs::forRenderWidget()); }};
}
