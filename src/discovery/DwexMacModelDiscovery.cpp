// Finding TVs on the network and keeping the list of them.
#include "client/RemoteDeviceInfo.h"
#include "model/DwexMacModel.h"
#include "model/MainThreadTask.h"
#include "model/Text.h"

namespace {

const QString kServiceType = QStringLiteral("_dwex._tcp");
const QString kServiceDomain = QStringLiteral("local");
constexpr int kResolveTimeoutMs = 8000;
// A TV is listed only once this request has ended, so a longer limit delays the listing of one
// that does not answer. Unlike the limit above, it is in seconds.
constexpr double kDeviceInfoTimeoutSeconds = 1.5;

// Turns "tv.local." into "tv.local". A name of dots alone becomes empty, which
// handleResolvedService then ignores.
QString withoutOuterDots(const QString& hostName) {
    qsizetype start = 0;
    qsizetype end = hostName.size();
    while (start < end && hostName[start] == u'.')
        ++start;
    while (end > start && hostName[end - 1] == u'.')
        --end;
    return hostName.mid(start, end - start);
}

// A blank name does not replace the discovered one. The other details are overwritten even by
// absent values, while host and port stay, so the id does not change.
TVEndpoint withDeviceInfo(TVEndpoint endpoint, const RemoteDeviceInfo& info) {
    if (info.name && !text::trimmed(*info.name).isEmpty())
        endpoint.name = *info.name;
    endpoint.installationId = info.installationId;
    endpoint.packageName = info.packageName;
    endpoint.versionName = info.versionName;
    endpoint.serverInstanceId = info.serverInstanceId;
    endpoint.appInForeground = info.appInForeground;
    endpoint.deviceBrand = info.deviceBrand;
    endpoint.deviceManufacturer = info.deviceManufacturer;
    endpoint.deviceModel = info.deviceModel;
    return endpoint;
}

} // namespace

void DwexMacModel::connectServiceBrowser() {
    // The handlers are connected only when there is a browser, which is what lets
    // handleFoundService use browser_ without a check.
    if (!browser_)
        return;
    connect(browser_.get(), &ServiceBrowser::serviceFound, this, &DwexMacModel::handleFoundService);
    connect(browser_.get(), &ServiceBrowser::serviceResolved, this,
            &DwexMacModel::handleResolvedService);
    connect(browser_.get(), &ServiceBrowser::serviceNotResolved, this,
            &DwexMacModel::handleServiceNotResolved);
}

// Empties the list but leaves selectedDevice as it is; the next TV to be listed leads to
// restoreSelectedDevice, which settles the selection.
void DwexMacModel::startDiscovery() {
    discoveredDevices.set({});
    if (browser_)
        browser_->stop();
    statusMessage.set(QStringLiteral("Searching for TVs on local network..."));
    if (browser_)
        browser_->browse(kServiceType, kServiceDomain);
}

void DwexMacModel::handleFoundService(const DiscoveredService& service) {
    // Held before resolving starts, so that an answer arriving during the call already finds the
    // entry to remove.
    resolvingServices_.insert(service);
    browser_->resolve(service, kResolveTimeoutMs);
}

void DwexMacModel::handleResolvedService(const DiscoveredService& service,
                                         const ResolvedService& resolved) {
    // An IPv4 address wins over the host name, which is used only when the service has no such
    // address.
    std::optional<QString> host = ipv4Address(resolved.addresses);
    if (!host && resolved.hostName)
        host = withoutOuterDots(*resolved.hostName);
    // A service without a usable host or port stays held and is ignored.
    if (!host || host->isEmpty() || resolved.port < 1)
        return;
    TVEndpoint endpoint;
    endpoint.name = resolved.name;
    endpoint.host = *host;
    endpoint.port = resolved.port;
    // The probe waits for the network, so it runs as a task. shared_from_this() needs the model to
    // be owned by a shared_ptr already and throws otherwise.
    launchMainThreadTask(shared_from_this(), &DwexMacModel::registerResolvedEndpoint, endpoint);
    resolvingServices_.remove(service);
}

void DwexMacModel::handleServiceNotResolved(const DiscoveredService& service) {
    resolvingServices_.remove(service);
}

std::optional<QString>
DwexMacModel::ipv4Address(const std::optional<QList<QHostAddress>>& addresses) {
    if (!addresses)
        return std::nullopt;
    // The first IPv4 address in the given order is taken; a list holding only IPv6 addresses gives
    // none.
    for (const QHostAddress& address : *addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    return std::nullopt;
}

QCoro::Task<> DwexMacModel::registerResolvedEndpoint(TVEndpoint endpoint) {
    // The list is read only after this wait, so TVs that other probes have added in the meantime
    // are kept.
    const TVEndpoint probed = co_await fetchDeviceInfo(std::move(endpoint));
    upsertDiscoveredDevice(probed);
    statusMessage.set(QStringLiteral("Found %1 TV device(s)").arg(discoveredDevices().size()));
}

// A probe that fails with RequestError gives back the endpoint as discovered, so a TV that does
// not answer is still listed. Other exceptions pass through.
QCoro::Task<TVEndpoint> DwexMacModel::fetchDeviceInfo(TVEndpoint endpoint) {
    const auto base = ApiUrl::base(endpoint);
    if (!base)
        co_return endpoint;
    const QUrl url = ApiUrl::make(*base, QStringLiteral("api/info"));
    try {
        const auto info = co_await fetchJSON<RemoteDeviceInfo>(url, kDeviceInfoTimeoutSeconds);
        // The endpoint is moved from only after the fetch has succeeded, so the handler below can
        // still return it whole.
        co_return withDeviceInfo(std::move(endpoint), info);
    } catch (const RequestError&) {
        co_return endpoint;
    }
}

void DwexMacModel::upsertDiscoveredDevice(const TVEndpoint& endpoint) {
    const QString key = endpoint.id();
    // Changes go into a copy that is published once, already sorted.
    QList<TVEndpoint> devices = discoveredDevices();
    const auto existing =
        std::find_if(devices.begin(), devices.end(),
                     [&](const TVEndpoint& listed) { return listed.id() == key; });
    // Replacing keeps one entry for each host and port. The selection holds its own value, so it
    // is renewed as well or it would show the old details.
    if (existing != devices.end()) {
        *existing = endpoint;
        if (selectedDevice() && selectedDevice()->id() == key)
            selectedDevice.set(endpoint);
    } else {
        devices.append(endpoint);
    }
    // A replaced entry may have a new name, so the whole list is sorted again.
    std::stable_sort(devices.begin(), devices.end(), &DwexMacModel::tvEndpointPrecedes);
    discoveredDevices.set(std::move(devices));
    // This must follow the publishing, because it searches the published list and would otherwise
    // miss a TV just added.
    restoreSelectedDevice();
}

// Gives the sort a strict order by name, then host, both ignoring letter case, then port: two TVs
// named "Den" and "den" on one host come as port 80, then 8080.
bool DwexMacModel::tvEndpointPrecedes(const TVEndpoint& a, const TVEndpoint& b) {
    const int byName = text::compareScalars(text::lowercased(a.name), text::lowercased(b.name));
    if (byName != 0)
        return byName < 0;
    const int byHost = text::compareScalars(text::lowercased(text::trimmed(a.host)),
                                            text::lowercased(text::trimmed(b.host)));
    if (byHost != 0)
        return byHost < 0;
    return a.port < b.port;
}

// Prefers the current selection, then the saved key, then the first TV in sorted order.
void DwexMacModel::restoreSelectedDevice() {
    const QList<TVEndpoint>& devices = discoveredDevices();
    const auto listed = [&](const QString& key) {
        return std::find_if(devices.begin(), devices.end(),
                            [&](const TVEndpoint& device) { return device.id() == key; });
    };
    // A selection that is still listed stays, so a saved TV that turns up later does not replace
    // it.
    if (selectedDevice() && listed(selectedDevice()->id()) != devices.end())
        return;
    const QString savedKey =
        text::trimmed(defaults_.string(kSelectedDeviceKeyName).value_or(QString()));
    // The key must match an id() exactly, letter case included; a saved TV not yet listed falls
    // through to the first one.
    if (!savedKey.isEmpty()) {
        const auto saved = listed(savedKey);
        if (saved != devices.end()) {
            selectDevice(*saved);
            return;
        }
    }
    // An empty list leaves the selection untouched.
    if (!devices.isEmpty())
        selectDevice(devices.first());
}
