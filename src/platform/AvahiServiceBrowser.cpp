#include "platform/AvahiServiceBrowser.h"

#include "platform/AvahiQtPoll.h"
#include "platform/AvahiServiceResolution.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>

// Avahi's C API names its browse handle AvahiServiceBrowser, as this class is named; in this file
// it goes by another name.
#define AvahiServiceBrowser AvahiLookupServiceBrowser
#include <avahi-client/lookup.h>
#undef AvahiServiceBrowser

struct AvahiServiceBrowser::Browse {
    explicit Browse(AvahiLookupServiceBrowser* running) : handle(running) {}
    ~Browse() { avahi_service_browser_free(handle); }
    Browse(const Browse&) = delete;
    Browse& operator=(const Browse&) = delete;

    AvahiLookupServiceBrowser* const handle;
};

void AvahiServiceBrowser::ClientFree::operator()(AvahiClient* client) const {
    avahi_client_free(client);
}

AvahiServiceBrowser::AvahiServiceBrowser(QObject* parent) : ServiceBrowser(parent) {}

AvahiServiceBrowser::~AvahiServiceBrowser() = default;

void AvahiServiceBrowser::browse(const QString& type, const QString& domain) {
    stop();
    wanted_ = Query{type, domain};
    if (client_)
        startBrowsing(client_.get());
    else
        connectClient();
}

void AvahiServiceBrowser::stop() {
    wanted_.reset();
    browse_.reset();
    ++browseGeneration_;
}

void AvahiServiceBrowser::resolve(const DiscoveredService& service, int timeoutMs) {
    const quint64 id = nextResolutionId_++;
    auto done = [this, id, service](const std::optional<ResolvedService>& resolved) {
        reportResolution(id, service, resolved);
    };
    resolutions_.emplace(id, std::make_unique<AvahiServiceResolution>(client_.get(), service,
                                                                      timeoutMs, std::move(done)));
}

// Without a daemon the client waits for one to appear. The client calls back from inside
// avahi_client_new, before client_ is set, hence the client passed along. A failed client is
// freed from the event loop rather than inside its own callback.
void AvahiServiceBrowser::connectClient() {
    if (!poll_)
        poll_ = std::make_unique<AvahiQtPoll>();
    auto stateChanged = [](AvahiClient* client, AvahiClientState state, void* self) {
        auto* browser = static_cast<AvahiServiceBrowser*>(self);
        if (state == AVAHI_CLIENT_FAILURE) {
            const bool daemonLeft = avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED;
            QMetaObject::invokeMethod(
                browser, [browser, daemonLeft] { browser->dropFailedClient(daemonLeft); },
                Qt::QueuedConnection);
        } else if (state != AVAHI_CLIENT_CONNECTING) {
            browser->startBrowsing(client);
        }
    };
    client_.reset(
        avahi_client_new(poll_->api(), AVAHI_CLIENT_NO_FAIL, stateChanged, this, nullptr));
}

// A client that lost its daemon or its bus is failed for good; a new one waits for the daemon to
// come back (where the bus went too, making one fails, and the next browse() tries again). Any
// other failure waits for the next browse().
void AvahiServiceBrowser::dropFailedClient(bool daemonLeft) {
    if (!client_ || avahi_client_get_state(client_.get()) != AVAHI_CLIENT_FAILURE)
        return;
    for (auto& [id, resolution] : resolutions_)
        resolution->abandon();
    browse_.reset();
    client_.reset();
    if (daemonLeft && wanted_)
        connectClient();
}

// Errors of the browse itself are not reported; removals are of no use to the model.
void AvahiServiceBrowser::startBrowsing(AvahiClient* client) {
    if (!wanted_ || browse_)
        return;
    AvahiLookupServiceBrowser* handle = avahi_service_browser_new(
        client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, wanted_->type.toUtf8().constData(),
        wanted_->domain.toUtf8().constData(), AvahiLookupFlags(0),
        [](AvahiLookupServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
           AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
           AvahiLookupResultFlags, void* self) {
            if (event != AVAHI_BROWSER_NEW)
                return;
            static_cast<AvahiServiceBrowser*>(self)->reportFound(
                {.name = QString::fromUtf8(name),
                 .type = QString::fromUtf8(type),
                 .domain = QString::fromUtf8(domain),
                 .interfaceIndex = interface,
                 .protocol = protocol});
        },
        this);
    if (handle)
        browse_ = std::make_unique<Browse>(handle);
}

void AvahiServiceBrowser::reportFound(const DiscoveredService& service) {
    QMetaObject::invokeMethod(
        this,
        [this, service, generation = browseGeneration_] {
            if (generation == browseGeneration_)
                emit serviceFound(service);
        },
        Qt::QueuedConnection);
}

void AvahiServiceBrowser::reportResolution(quint64 id, const DiscoveredService& service,
                                           const std::optional<ResolvedService>& resolved) {
    QMetaObject::invokeMethod(
        this,
        [this, id, service, resolved] {
            resolutions_.erase(id);
            if (resolved)
                emit serviceResolved(service, *resolved);
            else
                emit serviceNotResolved(service);
        },
        Qt::QueuedConnection);
}
