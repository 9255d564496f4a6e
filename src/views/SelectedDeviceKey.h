#pragma once

#include <QString>
#include <optional>

class DwexMacModel;

// The device key of the selected TV, none without one. A question put to the
// user about one TV's files holds it, and its answer counts only while that TV
// is still the selected one.
std::optional<QString> selectedDeviceKey(const DwexMacModel& model);
