#include "views/TVSidebarValues.h"

#include "model/Text.h"

QString foundTVsText(qsizetype count) {
    return QStringLiteral("Found %1 TV").arg(count) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QString> tileSummaryLine(const TVEndpoint& device) {
    const std::optional<QString> summary = device.deviceModelSummary();
    if (!summary || summary->isEmpty())
        return std::nullopt;
    // Every text contains the empty text, but a TV without a name does not
    // already show its hardware.
    if (!device.name.isEmpty() && text::containsIgnoringCase(*summary, device.name))
        return std::nullopt;
    return summary;
}

bool isSelectedTile(const TVEndpoint& device, const std::optional<TVEndpoint>& selectedDevice) {
    return selectedDevice && selectedDevice->id() == device.id();
}
