#pragma once

#include "client/TVEndpoint.h"

#include <QString>
#include <optional>

// "Found 1 TV", "Found 0 TVs", "Found 2 TVs".
QString foundTVsText(qsizetype count);

// The tile's hardware line: the TV's model summary, unless it has none or it
// already names the TV (a TV named "model x" needs no "Vendor Model X" below).
// A TV without a name keeps the line.
std::optional<QString> tileSummaryLine(const TVEndpoint& device);

// Whether the tile of `device` is the selected one: the same device key, whatever
// the other fields say.
bool isSelectedTile(const TVEndpoint& device, const std::optional<TVEndpoint>& selectedDevice);
